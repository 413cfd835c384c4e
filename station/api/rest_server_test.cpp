/*
 * Drives the REST server through real loopback connections and checks the reply bytes, the calls
 * its dispatch makes and the connections it turns away. The fixture gives each server test its own
 * folder and [rest] settings and hooks the dispatch, so that Record notes the call on a server
 * thread and writes a small document where a builder would run. A test sends bytes with Exchange,
 * Get or Send, which return once the server closes, and then compares the split reply with what
 * TakeSeen hands over. Tests with a fake clock must build it before Start and stop the server
 * before it is destroyed. The last two tests call parser and client table directly, without a
 * server.
 */
#include "station/api/rest_server.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/api/api_document.h"
#include "station/api/rest_module.h"
#include "station/core/main_window_controls.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/ssl/ssl_socket.h"
#include "tests/support/fake_clock.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/strict_json.h"
#include "tests/support/temp_folder.h"

namespace {

// Carries its own CR LF, because Get and Send paste it unchanged behind the request line. It must
// agree with the username and password that SetUp writes, else requests meant to succeed get 401.
constexpr const char* kAuth = "Authorization: Basic b3BzOnMzY3JldA==\r\n";  // ops:s3cret

// What one builder call was given.
struct Seen {
  RestMethod method;
  std::string resource;
  bool schema;
  uint32_t slot;
  // Copied, since the call only points at its event; empty when it pointed at none.
  std::optional<PushEvent> event;
  std::string body;
  std::string decoded;
  std::string source;
};

// One reply as Split takes it apart; all three texts stay empty when the bytes hold no complete
// head.
struct Reply {
  std::string status;  // the status line without CR LF; empty when nothing came
  std::string head;    // the whole head through its empty line
  std::string body;
};

// Matches do not overlap, as the search goes on behind the whole match: "aa" is found twice in
// "aaaa". The text looked for must not be empty, or the position would never advance.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// A fake clock whose sleeps wait until the test lets them pass (each then
// advances the clock by its length), so that a test sees what happens while
// the server waits. It lets them pass and stops the server before it goes.
class HeldSleepClock final : public platform::ClockSource {
 public:
  // fake_ is already built when this body runs, so the forwarding methods work from the first
  // call. Build the object before Start, so that the server's waits arrive here from the
  // beginning.
  HeldSleepClock() { platform::InstallClock(this); }
  // The order matters: a worker held in SleepMillis must be let go before StopRestServer joins it,
  // or the join would not end. The clock is taken out only after that, when no server thread is
  // left to call it.
  ~HeldSleepClock() override {
    Release();
    StopRestServer();
    platform::InstallClock(nullptr);
  }
  int64_t UtcMicros() override { return fake_.UtcMicros(); }
  int32_t LocalOffsetSeconds(int64_t utcSeconds) override { return fake_.LocalOffsetSeconds(utcSeconds); }
  uint64_t MonotonicMillis() override { return fake_.MonotonicMillis(); }
  // Counts the sleep and wakes WaitForSleep before it blocks. Once Release has run, released_
  // stays true, so later sleeps pass at once and only move the fake time; a wait of 2000 ms can
  // then be measured without being spent.
  void SleepMillis(uint32_t ms) override {
    std::unique_lock<std::mutex> hold(mutex_);
    ++sleeps_;
    changed_.notify_all();
    changed_.wait(hold, [this] { return released_; });
    hold.unlock();
    fake_.AdvanceMillis(ms);
  }
  // True once a sleep has begun (within 10 s).
  bool WaitForSleep() {
    // The condition looks at the count, not at the wake-up, so a sleep that began before this call
    // is noticed too.
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [this] { return sleeps_ > 0; });
  }
  // Opens the gate for good. The destructor's second call after a test's own one changes nothing.
  void Release() {
    std::lock_guard<std::mutex> hold(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  testing_support::FakeClock fake_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Sleeps begun so far, never lowered; mutex_ guards it together with released_.
  int sleeps_ = 0;
  bool released_ = false;
};

// Cuts at the first empty line, whose four bytes stay with the head. Without one the result is an
// empty Reply, so a connection closed unanswered shows up as an empty status instead of a crash in
// substr.
Reply Split(const std::string& bytes) {
  Reply r;
  const size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  r.head = bytes.substr(0, end + 4);
  r.status = bytes.substr(0, bytes.find("\r\n"));
  r.body = bytes.substr(end + 4);
  return r;
}

class RestServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataFolder = folder_.path();
    LogFolder = folder_.path();
    // Port 0 lets the system pick a free port, so tests must ask RestServerPort where to connect.
    Set("port", "0");
    Set("username", "ops");
    Set("password", "s3cret");
    Set("loggingMode", "2");
    // The client table and the backoff belong to the process and outlive one server. Left as they
    // are, an earlier test's clients would shift the slot numbers and its failures would delay the
    // 401 replies here.
    ClearApiClientTable();
    ClearRestAuthBackoff();
    SetRestCallHook([this](const RestCall& call, char16_t* buffer, bool* refused) { return Record(call, buffer, refused); });
  }
  // The server stops first, because its workers call the hook, which uses this fixture's members.
  // Once they are joined, the hook and the folder names can go. Stopping again is harmless for
  // tests that have already done so.
  void TearDown() override {
    StopRestServer();
    SetRestCallHook({});
    DataFolder.clear();
    LogFolder.clear();
    // Set by the TLS test alone, but cleared here so that an early return from that test leaves
    // nothing behind.
    StationFolder.clear();
  }
  // Waits (10 s at most) until the server holds n connections.
  bool WaitForConnections(size_t n) {
    // Uses the steady clock, not the platform one, which a test may have replaced with a clock
    // that stands still. The wait is needed because connect can return before the accept thread
    // has counted the connection.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (RestServerConnectionCount() != n && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    return RestServerConnectionCount() == n;
  }
  // A failed ASSERT leaves only this helper, not the calling test. Worker count and TLS are set
  // before Start; the authorization test also changes the credentials while the server runs and
  // expects them to take effect.
  void Set(const char* key, const char* value) {
    ASSERT_TRUE(platform::WriteIniString("rest", key, value, MainIniPath().c_str()));
  }
  // Port 0 means that nothing listens, so a failed start is reported here and not only as failed
  // connects later.
  void Start() {
    StartRestServer(nullptr);
    ASSERT_NE(RestServerPort(), 0);
  }

  // Stands in for CallRestBuilder on a worker thread: it notes the call, picks result and refusal
  // under the lock, then writes the document into the server's buffer.
  int32_t Record(const RestCall& call, char16_t* buffer, bool* refused) {
    // The texts are copied, so seen_ does not depend on the pointers in call after the return. The
    // order of the values must follow the fields of Seen.
    Seen s{call.method, call.resource, call.schema, call.slot, std::nullopt, call.body, call.decoded, call.source};
    if (call.event != nullptr) s.event = *call.event;
    std::function<void()> block;
    std::u16string body;
    int32_t result;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      seen_.push_back(s);
      block = block_;
      // An entry for the resource wins. Without one a GET, and "rtus" with any method, gives 200,
      // while the other POST and PUT calls give 0.
      result = results_.count(call.resource) != 0 ? results_[call.resource]
               : call.method == RestMethod::kGet || call.resource == "rtus" ? 200
                                                                          : 0;
      *refused = refuse_;
      body = replyBody_;
    }
    // Runs outside the lock, because a test may hold a worker here for long; with mutex_ held,
    // other workers' calls and TakeSeen would stall as well.
    if (block) block();
    ApiDocument doc(buffer);
    if (!body.empty()) {
      doc.Append(body);
    } else {
      // For "rtu" this is {"built":"rtu"}, the 15 bytes that the fixed-head test expects as
      // Content-Length.
      doc.Append(u"{\"built\":\"" + platform::Cp1252ToU16(call.resource) + u"\"}");
    }
    return result;
  }
  // An empty text brings the default document back. The lock is needed because a worker may be
  // reading the text in Record.
  void SetReplyBody(std::u16string body) {
    std::lock_guard<std::mutex> hold(mutex_);
    replyBody_ = std::move(body);
  }
  // Leaves the list empty, so each check sees just the calls since the last one. Record stores a
  // call before its reply is written, so after Exchange returns the call is already in the list.
  std::vector<Seen> TakeSeen() {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::exchange(seen_, {});
  }

  // A connection to the server, from the loopback address source when one is given.
  int Connect(const char* source = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (source != nullptr) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      EXPECT_EQ(::inet_pton(AF_INET, source, &from.sin_addr), 1);
      EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
    }
    const sockaddr_in to = testing_support::LoopbackAddress(RestServerPort());
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    // A receive gives up after 20 s, so a server that fails to close its end makes the test fail
    // instead of hanging it.
    const timeval limit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
  }
  // An orderly close, a reset and the receive timeout all end the loop. An empty result therefore
  // says that no byte came, not why.
  static std::string ReadToEnd(int fd) {
    std::string got;
    char piece[8192];
    for (;;) {
      const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
      if (n <= 0) break;
      got.append(piece, static_cast<size_t>(n));
    }
    return got;
  }
  // Sends the bytes and reads until the server closes.
  std::string Exchange(const std::string& request, const char* source = nullptr) {
    // The server may close a refused connection before the request is out; the caller then simply
    // gets an empty text.
    int fd = Connect(source);
    testing_support::SendAll(fd, request.data(), request.size());
    std::string got = ReadToEnd(fd);
    testing_support::CloseSocket(fd);
    return got;
  }
  // Serves any method without a body, PUT and POST too. Every head line passed in must bring its
  // own line end, since only the request line and the closing empty line get theirs here.
  Reply Get(const std::string& line, const std::string& head = kAuth) { return Split(Exchange(line + "\r\n" + head + "\r\n")); }
  // Content-Length is computed from the body and always agrees with it; tests of bad lengths use
  // Get with a length line of their own.
  Reply Send(const std::string& line, const std::string& body, const std::string& head = kAuth) {
    return Split(Exchange(line + "\r\n" + head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  }
  // The name pattern can match several files, so all of them are joined before a test searches for
  // or counts entries.
  std::string RestLog() {
    std::string all;
    for (const std::string& name : platform::ListFiles(folder_.path(), "restAPI_*.log")) {
      std::string text;
      platform::ReadWholeFile(platform::JoinPath(folder_.path(), name), text);
      all += text;
    }
    return all;
  }

  testing_support::TempFolder folder_;
  // Record takes it on the workers, SetReplyBody and TakeSeen on the test's thread.
  std::mutex mutex_;
  std::vector<Seen> seen_;
  // Result by resource name; it stays in force for later requests of the same test until
  // overwritten.
  std::map<std::string, int32_t> results_;
  // While set, each recorded call reports a refused append, although its document is still
  // written.
  bool refuse_ = false;
  std::u16string replyBody_;  // what the builder writes instead of its {"built":...}
  // Run by Record after the call is noted and before the document is written; empty for no delay.
  std::function<void()> block_;
};

TEST_F(RestServerTest, AReplyHasTheFixedHeadAndTheConnectionClosesAfterIt) {
  Start();
  const std::string bytes = Exchange(std::string("GET /api/varnett/rtu HTTP/1.1\r\nHost: x\r\n") + kAuth +
                                     "\r\nGET /api/varnett/ping HTTP/1.1\r\n\r\n");  // a second request is not served
  const Reply r = Split(bytes);
  const std::string body = "{\"built\":\"rtu\"}";
  // The title is known only at run time, so the expression below captures whatever the Server line
  // holds and the comparison follows separately, with the title cut to 255 bytes.
  const std::string server = platform::U16ToCp1252(MainWindowNormalTitle()).substr(0, 255);
  const std::regex head(
      "HTTP/1\\.1 200 OK\r\nDate: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "\\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\nServer: ([^\r\n]*)\r\nContent-Type: application/json\r\nAccept-Ranges: bytes\r\n"
      "Connection: keep-alive\r\nContent-Length: 15\r\nAccess-Control-Allow-Origin: \\*\r\n"
      "Access-Control-Allow-Methods: GET, POST, DELETE, PUT\r\n\r\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.head, m, head)) << r.head;
  // Groups 1 and 2 are the weekday and the month, which makes the Server text group 3.
  EXPECT_EQ(m[3].str(), server);
  EXPECT_EQ(r.body, body);  // and nothing after it
  const auto seen = TakeSeen();
  // One call shows that the second request was not run either, beyond having no reply.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].resource, "rtu");
  // The table was cleared in SetUp, so the first address to call gets slot 0.
  EXPECT_EQ(seen[0].slot, 0u);
  ASSERT_TRUE(seen[0].event.has_value());
  EXPECT_EQ(seen[0].event->number, 0xFFFFFFFFu);
  EXPECT_EQ(seen[0].event->action, 6u);
}

// The reply's bytes are the UTF-8 form platform::U16ToUtf8 gives of the
// document, whatever its mix of ASCII runs, wider characters, surrogate pairs
// and lone surrogates; Content-Length counts them.
TEST_F(RestServerTest, TheReplyBodyIsTheDocumentInUtf8) {
  Start();
  std::u16string large;
  // Each piece mixes characters of one to four UTF-8 bytes: 23 UTF-16 units become 28 bytes. The
  // large body is thus 460,002 units but 560,002 bytes, so a length counted in units, or a
  // conversion that goes wrong on long text, would show.
  for (int i = 0; i < 20000; ++i) large += u"\"name\":\"Sir\u00e8ne \u20ac \U0001F600\",\r\n";
  const std::u16string bodies[] = {
      u"{\"a\":\"plain\"}",
      u"{\"a\":\"\u00e9\u00e8 \u20ac \U0001F600 end\"}",
      std::u16string(u"{\"lone\":\"") + char16_t(0xD800) + u"x" + char16_t(0xDC00) + u"\"}",
      std::u16string(u"\u00ae") + char16_t(0xD83D),  // a wide start, a high surrogate at the very end
      u"{" + large + u"}",
  };
  for (const std::u16string& body : bodies) {
    SetReplyBody(body);
    const Reply r = Split(Exchange(std::string("GET /api/varnett/rtu HTTP/1.1\r\n") + kAuth + "\r\n"));
    // The expected bytes come from the platform's converter, so for lone surrogates the test
    // demands agreement with it and not one particular byte form.
    const std::string want = platform::U16ToUtf8(body);
    EXPECT_EQ(r.body, want);
    // The CR LF on both sides make the whole number match; 15 would otherwise be found inside 156.
    EXPECT_NE(r.head.find("\r\nContent-Length: " + std::to_string(want.size()) + "\r\n"), std::string::npos);
  }
  SetReplyBody({});
}

// A request line and where it must lead; schema is compared only when a resource is given.
struct RouteCase {
  const char* line;
  const char* resource;  // nullptr: 400
  bool schema;
};

TEST_F(RestServerTest, RequestLinesRouteToTheirResourceOrGet400) {
  Start();
  // The prefix may stand anywhere in the path, as "/other/api/varnett/ping" shows. The query is
  // cut at '?' alone, so "a=1&schema=true" is a single piece and asks for no schema. "x" fails
  // because at least two characters must follow the prefix, and "activate" because it is no GET
  // resource, though POST knows it. The last two lines lack one or both blanks.
  const RouteCase cases[] = {
      {"GET /api/varnett/rtu HTTP/1.1", "rtu", false},
      {"get /api/varnett/RTU HTTP/1.1", "rtu", false},
      {"GETX /api/varnett/ping HTTP/1.1", "ping", false},  // the first three letters decide
      {"GET /other/api/varnett/ping HTTP/1.1", "ping", false},
      {"GET /api/varnett/rtu?schema=true HTTP/1.1", "rtu", true},
      {"GET /api/varnett/rtu?SCHEMA=TRUE HTTP/1.1", "rtu", true},
      {"GET /api/varnett/rtu?a=1&schema=true HTTP/1.1", "rtu", false},
      {"GET /api/varnett/activationtemplates HTTP/1.1", "activationtemplates", false},
      {"GET /api/varnett/x HTTP/1.1", nullptr, false},
      {"GET /api/varnett/ HTTP/1.1", nullptr, false},
      {"GET /api/varnett/unknown HTTP/1.1", nullptr, false},
      {"GET /api/other/rtu HTTP/1.1", nullptr, false},
      {"GET /api/varnett/activate HTTP/1.1", nullptr, false},
      {"DELETE /api/varnett/rtu HTTP/1.1", nullptr, false},
      {"GET /api/varnett/rtu", nullptr, false},
      {"GET", nullptr, false},
  };
  for (const RouteCase& c : cases) {
    const Reply r = Get(c.line);
    if (c.resource == nullptr) {
      EXPECT_EQ(r.status, "HTTP/1.1 400 Error") << c.line;
      // rfind from position 0 matches only at the very start, so the reply must begin with this
      // text. The request line is echoed as sent, even when it could not be split.
      EXPECT_EQ(r.body.rfind(std::string("{\r\n\"request\":\"") + c.line + "\",\r\n\"status\":{\r\n\"message\":\"Error\",\r\n"
                                 "\"responsecode\":\"00400\",\r\n", 0),
                0u)
          << c.line << "\n" << r.body;
      EXPECT_NE(r.body.find("\"description\":\"invalid request\",\r\n\"source\":\"Varnett: REST API\""), std::string::npos);
      EXPECT_TRUE(testing_support::StrictJson::Check(r.body)) << r.body;
      EXPECT_TRUE(TakeSeen().empty()) << c.line;
    } else {
      EXPECT_EQ(r.status, "HTTP/1.1 200 OK") << c.line;
      const auto seen = TakeSeen();
      ASSERT_EQ(seen.size(), 1u) << c.line;
      EXPECT_EQ(seen[0].resource, c.resource) << c.line;
      EXPECT_EQ(seen[0].schema, c.schema) << c.line;
    }
  }
  // The hot-key and template documents are asked for every record.
  Get("GET /api/varnett/hotkeys HTTP/1.1");
  const auto seen = TakeSeen();
  ASSERT_EQ(seen.size(), 1u);
  // The record number 0 stands for every record here, and firstRecord is that number less one,
  // which wraps to 0xFFFFFFFF in 32 unsigned bits.
  EXPECT_EQ(seen[0].event->number, 0u);
  EXPECT_EQ(seen[0].event->firstRecord, 0xFFFFFFFFu);
}

TEST_F(RestServerTest, BuilderResultsSetTheStatus) {
  Start();
  results_["rtu"] = 400;
  EXPECT_EQ(Get("GET /api/varnett/rtu HTTP/1.1").status, "HTTP/1.1 400 Error");
  // A result of 0 counts as success just as 200 does.
  results_["ping"] = 0;
  EXPECT_EQ(Get("GET /api/varnett/ping HTTP/1.1").status, "HTTP/1.1 200 OK");
  // Results outside the known statuses, such as 12010, still answer with the 400 status line.
  results_["activate"] = 12010;
  EXPECT_EQ(Send("POST /api/varnett/activate HTTP/1.1", "{}").status, "HTTP/1.1 400 Error");
  // Record returns 12010 again, yet 200 is expected: the result does not decide the status of a
  // schema request.
  EXPECT_EQ(Send("POST /api/varnett/activate?schema=true HTTP/1.1", "{}").status, "HTTP/1.1 200 OK");
  results_["hotkey"] = 401;
  EXPECT_EQ(Send("PUT /api/varnett/hotkey HTTP/1.1", "hotkey=1").status, "HTTP/1.1 401 Unauthorized");
  TakeSeen();
  // A refused append answers the 1001 error instead of a cut document.
  refuse_ = true;
  // The entry for "rtu" is still 400, so the status line alone would not tell a refusal from an
  // ordinary failure; the code 01001 in the body does. The request is named by method and resource
  // here, not by its request line.
  const Reply r = Get("GET /api/varnett/rtu HTTP/1.1");
  EXPECT_EQ(r.status, "HTTP/1.1 400 Error");
  EXPECT_NE(r.body.find("\"responsecode\":\"01001\""), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("\"request\":\"get rtu\""), std::string::npos) << r.body;
}

TEST_F(RestServerTest, PostAndPutHandTheirBodiesAndRecordNumbers) {
  Start();
  Send("POST /api/varnett/activateTemplate HTTP/1.1", "{\"number\":\"3\"}");
  // The 400 below comes from this result and not from a rejected request: the call does run, and
  // seen[1] shows its empty body.
  results_["activate"] = 12000;
  EXPECT_EQ(Split(Exchange(std::string("POST /api/varnett/activate HTTP/1.1\r\n") + kAuth + "\r\n")).status,
            "HTTP/1.1 400 Error");  // no Content-Length: an empty body
  struct PutCase {
    const char* body;
    uint32_t number, first, end;
  };
  // firstRecord is the number less one and endRecord the number itself: 5 gives 4 and 5, while 0
  // wraps to 0xFFFFFFFF and 0. A body without "hotkey=" yields record 1 whatever digit it holds,
  // and of the list "1,2" only the first number counts.
  const PutCase puts[] = {{"hotkey=5", 5, 4, 5}, {"hotkey=abc", 0, 0xFFFFFFFFu, 0}, {"5", 1, 0, 1}, {"hotkey=1%2C2", 1, 0, 1}};
  for (const PutCase& p : puts) Send("PUT /api/varnett/hotkey HTTP/1.1", p.body);
  Send("PUT /api/varnett/poll HTTP/1.1", "rtus=1%2C2+3");
  Send("PUT /api/varnett/config_rtu HTTP/1.1", "{\"rtu\":\"1\"}");
  const auto seen = TakeSeen();
  // In order: the template, the activation with an empty body, four hot keys at 2 to 5, the poll
  // at 6 and the configuration at 7.
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[0].resource, "activateTemplate");
  EXPECT_EQ(seen[0].body, "{\"number\":\"3\"}");
  EXPECT_EQ(seen[0].source, "127.0.0.1");
  EXPECT_EQ(seen[1].body, "");
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(seen[2 + i].event.has_value());
    EXPECT_EQ(seen[2 + i].event->number, puts[i].number) << puts[i].body;
    EXPECT_EQ(seen[2 + i].event->firstRecord, puts[i].first) << puts[i].body;
    EXPECT_EQ(seen[2 + i].event->endRecord, puts[i].end) << puts[i].body;
    EXPECT_EQ(seen[2 + i].event->action, 6u);
    EXPECT_EQ(seen[2 + i].slot, 0u);
  }
  EXPECT_EQ(seen[6].resource, "poll");
  // Form decoding turns "%2C" into a comma and "+" into a blank.
  EXPECT_EQ(seen[6].decoded, "rtus=1,2 3");
  EXPECT_EQ(seen[7].body, "{\"rtu\":\"1\"}");  // not decoded

  // PUT without a body, PUT with a query, and lengths out of bounds: 400, nothing runs.
  EXPECT_EQ(Get("PUT /api/varnett/poll HTTP/1.1").status, "HTTP/1.1 400 Error");
  // A PUT path is compared whole, so "poll?x" names no resource; a GET or POST would have been cut
  // at the '?'.
  EXPECT_EQ(Send("PUT /api/varnett/poll?x HTTP/1.1", "rtus=1").status, "HTTP/1.1 400 Error");
  // 2000000 is above the bound of 1048576, -1 is negative, and twenty nines do not fit in 64 bits,
  // so the value must be refused and not wrapped into range.
  for (const char* length : {"2000000", "-1", "99999999999999999999"}) {
    EXPECT_EQ(Get("POST /api/varnett/activate HTTP/1.1", std::string(kAuth) + "Content-Length: " + length + "\r\n").status,
              "HTTP/1.1 400 Error")
        << length;
  }
  EXPECT_TRUE(TakeSeen().empty());
}

TEST_F(RestServerTest, AuthorizationFailuresGet401) {
  Start();
  // In order: no line at all, the scheme in lower case, a line ended by LF without CR, a wrong
  // password, and a right line followed by a wrong one.
  const std::string cases[] = {
      "",
      "Authorization: basic b3BzOnMzY3JldA==\r\n",
      "Authorization: Basic b3BzOnMzY3JldA==\n",
      "Authorization: Basic b3BzOndyb25n\r\n",
      std::string(kAuth) + "Authorization: Basic b3BzOndyb25n\r\n",  // the later line counts
  };
  for (const std::string& head : cases) {
    const Reply r = Get("GET /api/varnett/rtu HTTP/1.1", head);
    EXPECT_EQ(r.status, "HTTP/1.1 401 Unauthorized") << head;
    EXPECT_NE(r.body.find("\"responsecode\":\"00401\",\r\n\"eventID\":\"\",\r\n\"description\":\"unauthorized access\""),
              std::string::npos)
        << r.body;
  }
  // Drops the failures counted so far, so that they cannot delay the requests that follow.
  ClearRestAuthBackoff();
  EXPECT_EQ(Get("GET /api/varnett/rtu HTTP/1.1", "Authorization: Basic b3BzOndyb25n\r\n" + std::string(kAuth)).status,
            "HTTP/1.1 200 OK");
  // Only 51 head lines are read: an Authorization line after them is never seen.
  std::string head;
  for (int i = 0; i < 55; ++i) head += "X-Filler: " + std::to_string(i) + "\r\n";
  EXPECT_EQ(Get("GET /api/varnett/rtu HTTP/1.1", head + kAuth).status, "HTTP/1.1 401 Unauthorized");
  EXPECT_EQ(Get("GET /api/varnett/rtu HTTP/1.1", std::string(kAuth) + head).status, "HTTP/1.1 200 OK");

  // Without configured credentials every request is refused.
  Set("username", "");
  Set("password", "");
  // The request still carries the credentials that worked a moment ago, so the refusal also shows
  // that the running server reads the changed settings.
  EXPECT_EQ(Get("GET /api/varnett/ping HTTP/1.1").status, "HTTP/1.1 401 Unauthorized");

  // The log keeps no credential.
  const std::string log = RestLog();
  // Proves that requests were logged at all; without it the three absences below would also hold
  // for an empty log.
  EXPECT_NE(log.find("GET /api/varnett/rtu HTTP/1.1"), std::string::npos);
  EXPECT_EQ(log.find("b3BzOnMzY3JldA"), std::string::npos);
  EXPECT_EQ(log.find("b3BzOndyb25n"), std::string::npos);
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

TEST_F(RestServerTest, RepeatedFailuresWaitBeforeThe401AndASuccessResets) {
  testing_support::FakeClock clock;
  Start();
  const std::string wrong = "Authorization: Basic b3BzOndyb25n\r\n";
  // Four failures are answered at once; from the fifth on the wait starts at 1000 ms and doubles.
  const uint64_t waits[] = {0, 0, 0, 0, 1000, 2000, 4000};
  for (uint64_t wait : waits) {
    const uint64_t before = clock.MonotonicMillis();
    EXPECT_EQ(Get("GET /api/varnett/ping HTTP/1.1", wrong).status, "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(clock.MonotonicMillis() - before, wait);
  }
  EXPECT_EQ(Get("GET /api/varnett/ping HTTP/1.1").status, "HTTP/1.1 200 OK");
  const uint64_t before = clock.MonotonicMillis();
  EXPECT_EQ(Get("GET /api/varnett/ping HTTP/1.1", wrong).status, "HTTP/1.1 401 Unauthorized");
  // The success cleared the count, so this failure is a first one again and waits for nothing.
  EXPECT_EQ(clock.MonotonicMillis(), before);
  // The clock is a local object and is gone before TearDown runs, so the server's threads must end
  // here while they can still ask it for the time.
  StopRestServer();
}

TEST_F(RestServerTest, ARequestNotInWithinThirtySecondsIsDropped) {
  testing_support::FakeClock clock;
  Start();
  int fd = Connect();
  const std::string part = "GET /api/varnett/rtu HTTP/1.1\r\n";
  testing_support::SendAll(fd, part.data(), part.size());
  // Once the server holds the connection, its 30 s run from the accept.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (RestServerConnectionCount() == 0 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  ASSERT_EQ(RestServerConnectionCount(), 1u);
  // The test moves the clock nowhere else, so the request is exactly 30 s old now, and that
  // already counts as too late.
  clock.AdvanceSeconds(30);
  EXPECT_EQ(ReadToEnd(fd), "");  // closed without a reply
  testing_support::CloseSocket(fd);
  EXPECT_TRUE(TakeSeen().empty());
  StopRestServer();
}

TEST_F(RestServerTest, ConnectionsBeyondTheQueueAreClosedAndStopEndsEveryConnection) {
  // One worker makes a queue of two, twice the setting, which a test can fill exactly.
  Set("connections", "1");
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool first = true;
  // Only the first call waits; the exchange lets the queued ones through. With a single worker no
  // two calls run this at once, so first needs no lock.
  block_ = [&] {
    if (std::exchange(first, false)) {
      entered.set_value();
      released.wait();
    }
  };
  Start();
  const std::string request = std::string("GET /api/varnett/rtu HTTP/1.1\r\n") + kAuth + "\r\n";
  int served = Connect();
  testing_support::SendAll(served, request.data(), request.size());
  entered.get_future().wait();  // the only worker is busy
  int queued[2] = {Connect(), Connect()};
  for (int fd : queued) testing_support::SendAll(fd, request.data(), request.size());
  // Both requests read and waiting: only then is the queue full when the next
  // connection is accepted (before, it would wait for its request instead).
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (RestServerQueuedCount() != 2 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  EXPECT_EQ(RestServerQueuedCount(), 2u);
  // The fourth connection of this address, well below its share of 8, so the refusal can only come
  // from the full queue.
  int refused = Connect();
  EXPECT_EQ(ReadToEnd(refused), "");  // the queue of 2 is full: closed at once
  release.set_value();
  EXPECT_EQ(Split(ReadToEnd(served)).status, "HTTP/1.1 200 OK");
  for (int fd : queued) EXPECT_EQ(Split(ReadToEnd(fd)).status, "HTTP/1.1 200 OK");
  EXPECT_NE(RestLog().find("127.0.0.1 Closed: server busy"), std::string::npos);

  // A silent client does not hold the stop up.
  int silent = Connect();
  // Also ends the worker before the local variables that block_ refers to go out of scope.
  StopRestServer();
  EXPECT_EQ(ReadToEnd(silent), "");
  EXPECT_EQ(RestServerPort(), 0);
  for (int* fd : {&served, &queued[0], &queued[1], &refused, &silent}) testing_support::CloseSocket(*fd);
}

// Connections that have sent nothing wait for their request without a
// worker; one address holds at most [rest] connections_per_address (8) of
// them, those beyond are closed at once, and its refusals of a minute make
// one log entry.
TEST_F(RestServerTest, SilentConnectionsHoldNoWorkerAndOneAddressOnlyItsShare) {
  Set("connections", "1");
  Set("loggingMode", "1");
  Start();
  std::vector<int> silent;
  for (int i = 0; i < 8; ++i) silent.push_back(Connect());
  // All eight must be counted before the refusals are tested, so that the share is known to be
  // used up.
  ASSERT_TRUE(WaitForConnections(8));
  const std::string ping = std::string("GET /api/varnett/ping HTTP/1.1\r\n") + kAuth + "\r\n";
  for (int i = 0; i < 4; ++i) {
    int extra = Connect();
    EXPECT_EQ(ReadToEnd(extra), "");
    testing_support::CloseSocket(extra);
  }
  EXPECT_EQ(Exchange(ping), "");  // a whole request of the address too, unread
  // A second address has a share of its own. The single worker serves it three times while eight
  // silent connections are open, which shows that they do not occupy it.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Split(Exchange(ping, "127.0.0.2")).status, "HTTP/1.1 200 OK");
  // Five refusals stand behind this one entry: four extra connections and the whole request.
  EXPECT_EQ(Count(RestLog(), "127.0.0.1 Closed: "), 1u) << RestLog();
  EXPECT_EQ(Count(RestLog(), "127.0.0.2 Closed: "), 0u) << RestLog();

  // The address has its share again once its silent connections are gone.
  for (int& fd : silent) testing_support::CloseSocket(fd);
  // The server notices the closed sockets on its own thread; without this wait the next request
  // might still be over the share.
  ASSERT_TRUE(WaitForConnections(0));
  EXPECT_EQ(Split(Exchange(ping)).status, "HTTP/1.1 200 OK");
}

// A TLS handshake is part of the request: handshakes that never start or
// never end hold no worker either.
TEST_F(RestServerTest, UnfinishedTlsHandshakesHoldNoWorker) {
  StationFolder = folder_.path();
  SelfSignedCertificate made;
  ASSERT_TRUE(CreateSelfSignedCertificate(made));
  testing_support::TempFolder trust;
  // OpenSSL looks for trusted certificates where these two variables point. The file is the new
  // self-signed certificate and the directory a fresh folder, so the client can accept the server
  // without relying on the machine's own trust store.
  setenv("SSL_CERT_FILE", made.certificatePath.c_str(), 1);
  setenv("SSL_CERT_DIR", trust.path().c_str(), 1);
  Set("connections", "1");
  Set("ssl", "enabled");
  Start();
  int silent[3] = {Connect(), Connect(), Connect()};
  int begun = Connect();
  const char helloStart[] = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01};  // a ClientHello's first bytes, never finished
  ASSERT_TRUE(testing_support::SendAll(begun, helloStart, sizeof helloStart));
  // Three silent connections and one begun handshake: more than the single worker, yet within the
  // address's share of 8.
  ASSERT_TRUE(WaitForConnections(4));
  const std::string ping = std::string("GET /api/varnett/ping HTTP/1.1\r\n") + kAuth + "\r\n";
  for (int i = 0; i < 2; ++i) {
    int fd = Connect();
    std::string reply;
    {
      // The inner block destroys the TLS client before the descriptor under it is closed below.
      SSL_SOCKET client(fd, 0, 0);
      ASSERT_EQ(client.ClientInit(0, "Varnett"), 0);
      ASSERT_EQ(client.Send(ping.data(), static_cast<int32_t>(ping.size())), static_cast<int32_t>(ping.size()));
      char piece[4096];
      for (int32_t n; (n = client.Receive(piece, sizeof piece)) > 0;) reply.append(piece, static_cast<size_t>(n));
    }
    testing_support::CloseSocket(fd);
    EXPECT_EQ(Split(reply).status, "HTTP/1.1 200 OK");
  }
  // Stops while the four handshakes are still open, so a stop that waited for them would show
  // here.
  StopRestServer();
  for (int& fd : silent) testing_support::CloseSocket(fd);
  testing_support::CloseSocket(begun);
  // Environment variables belong to the whole process and would otherwise reach the tests that
  // follow.
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
}

// While one failed request of an address waits out its delay, the address's
// other requests are refused unchecked: a right password among them is not
// served, and wrong ones count no failure.
TEST_F(RestServerTest, WhileAnAddressWaitsOutAFailureItsRequestsAreNotChecked) {
  // Its destructor releases the sleeps and stops the server, so a failed ASSERT that leaves the
  // test early cannot leave a worker hanging.
  HeldSleepClock clock;
  Set("loggingMode", "1");
  Start();
  const std::string wrong = std::string("GET /api/varnett/ping HTTP/1.1\r\n") + "Authorization: Basic b3BzOndyb25n\r\n\r\n";
  const std::string right = std::string("GET /api/varnett/ping HTTP/1.1\r\n") + kAuth + "\r\n";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Split(Exchange(wrong)).status, "HTTP/1.1 401 Unauthorized");
  // Runs on its own thread, because Exchange does not return until the held sleep is let go.
  auto waiting = std::async(std::launch::async, [&] { return Split(Exchange(wrong)).status; });
  ASSERT_TRUE(clock.WaitForSleep());  // the fifth failure waits before its 401
  std::vector<std::future<std::string>> guesses;
  // With the waiting one these make six connections, below the share of 8, so the refusals must
  // come from the pending failure. The third guess carries the right password.
  for (int i = 0; i < 5; ++i)
    guesses.push_back(std::async(std::launch::async, [&, i] { return Exchange(i == 2 ? right : wrong); }));
  for (auto& g : guesses) EXPECT_EQ(g.get(), "");  // closed unread
  clock.Release();
  EXPECT_EQ(waiting.get(), "HTTP/1.1 401 Unauthorized");
  // The next check is the sixth failure (2 s), not one after the refused guesses.
  const uint64_t before = clock.MonotonicMillis();
  EXPECT_EQ(Split(Exchange(wrong)).status, "HTTP/1.1 401 Unauthorized");
  // The gate is already open, so this sleep costs no real time and moves the fake clock by exactly
  // its length.
  EXPECT_EQ(clock.MonotonicMillis() - before, 2000u);
  EXPECT_EQ(Split(Exchange(right)).status, "HTTP/1.1 200 OK");
  // Only the last request reached the dispatch; the right password among the guesses did not.
  EXPECT_EQ(TakeSeen().size(), 1u);
  EXPECT_EQ(Count(RestLog(), "127.0.0.1 Closed: authorization retried too fast"), 1u) << RestLog();
  StopRestServer();
}

TEST_F(RestServerTest, TheRealDispatchAnswersSchemasAndNeverAlertAssistsSchema) {
  // Without the hook the requests reach the real builders, so nothing is recorded in this test.
  SetRestCallHook({});
  Start();
  const Reply r = Get("GET /api/varnett/ping?schema=true HTTP/1.1");
  EXPECT_EQ(r.status, "HTTP/1.1 200 OK");
  EXPECT_TRUE(testing_support::StrictJson::Check(r.body)) << r.body;
  // The connection closes without even a head, in line with SendRestReply, which writes nothing
  // for an empty body.
  EXPECT_EQ(Exchange(std::string("GET /api/varnett/alertassist?schema=true HTTP/1.1\r\n") + kAuth + "\r\n"), "");
}

TEST(RestServerParts, ParseRequestLineNeedsTwoBlanks) {
  // Columns: line, result, method, path. "GET /a" sets the path although it returns 0 for the
  // missing second blank. In "  x" the two blanks come first, so method and path are both empty
  // and the line still passes. A null path is not compared.
  const std::tuple<const char*, int32_t, const char*, const char*> cases[] = {
      {"GET /a HTTP/1.1\r\n", 1, "GET", "/a"}, {"GET /a", 0, "GET", "/a"}, {"GET", 0, "GET", nullptr},
      {"  x", 1, "", ""}};
  for (const auto& [line, ok, method, path] : cases) {
    // The parser cuts the line in place, which a string literal does not allow.
    char copy[64];
    std::snprintf(copy, sizeof copy, "%s", line);
    char* m = nullptr;
    char* p = nullptr;
    EXPECT_EQ(ParseRequestLine(copy, &m, &p), ok) << line;
    EXPECT_STREQ(m, method) << line;
    if (path != nullptr) {
      EXPECT_STREQ(p, path) << line;
    }
  }
}

TEST(RestServerParts, AFullClientTableGivesTheNewcomerTheLastSlot) {
  ClearApiClientTable();
  // Addresses 1 to 10 fill the table in order, address a taking slot a - 1.
  for (uint32_t a = 1; a <= 10; ++a) EXPECT_EQ(GetApiClientSlot(a), a - 1);
  // A known address keeps its slot, and asking for it moves nothing.
  EXPECT_EQ(GetApiClientSlot(3), 2u);
  EXPECT_EQ(GetApiClientSlot(11), 9u);  // 1 leaves; 2..10 move down one slot
  // Address 2 came down from slot 1 to 0, and address 10 below from 9 to 8.
  EXPECT_EQ(GetApiClientSlot(2), 0u);
  EXPECT_EQ(GetApiClientSlot(10), 8u);
  EXPECT_EQ(GetApiClientSlot(11), 9u);
  // The table outlives this test, so the invented addresses are removed again.
  ClearApiClientTable();
}

}  // namespace
