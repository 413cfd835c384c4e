/*
 * Runs the cloud link end to end against a local publish/subscribe peer and checks what the peer
 * receives, what the ini file stores and what the logs say. The fixture writes the settings,
 * starts the link and waits for its second subscribe; the tests then deliver commands, tick the
 * link or queue sends, and open the replies with cipher helpers of their own. The link's state is
 * global and the peer is shared, so both are reset around every test. The link's long waits follow
 * the fixture's clock, which tests move by hand, while waits for threads, logs and requests poll
 * in real time.
 */
#include "station/integrations/cloud_link.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <chrono>
#include <regex>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "station/api/api_test_station.h"
#include "station/core/cloud_link_table.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/integrations/cloud_link_form.h"
#include "tests/support/cloud_cipher.h"
#include "tests/support/https_test_peer.h"
#include "tests/support/pubsub_service_peer.h"
#include "tests/support/rtu_simulator.h"
#include "tests/support/script_process.h"

namespace {

using testing_support::PubSubServicePeer;

// The fixture gives both keys to the peer and writes them to the ini file; the request paths the
// tests look for are built from them as well.
constexpr char kPub[] = "pub-c-7a1";
constexpr char kSub[] = "sub-c-7a1";
constexpr char kCipher[] = "cipher-key-of-the-link";
constexpr char kPubChannel[] = "station-out";
constexpr char kSubChannel[] = "station-in";

// ---- the cloud application's side, with OpenSSL apart from the station's code ----

using testing_support::AesCbc;
using testing_support::LegacyCipherKey;
using testing_support::ReportBase64;
using testing_support::ReportBytes;
using testing_support::Sha256Bytes;

// Builds a message with a cryptor header: 4 bytes "PNED", a version byte, the 4-character id, one
// byte holding 16 (the vector's length), then the 16-byte vector. That puts the vector at offset
// 10 and the cipher text at 26, the offsets Open reads.
std::string AesCbcMessage(const std::string& plain, const std::string& key = kCipher,
                          const std::string& id = "ACRH") {
  std::string iv(16, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 16);
  return "\"" + ReportBase64("PNED\x01" + id + std::string(1, '\x10') + iv + AesCbc(true, Sha256Bytes(key), iv, plain)) + "\"";
}
// With randomVector the vector travels in front of the cipher text. A receiver that decrypts the
// whole with the fixed vector gets 16 bytes of noise for that first block, then the right text,
// because CBC needs only the preceding cipher block.
std::string LegacyMessage(const std::string& plain, bool randomVector) {
  const std::string iv = randomVector ? std::string("RANDOM-VECTOR-16") : std::string("0123456789012345");
  return "\"" + ReportBase64((randomVector ? iv : std::string()) + AesCbc(true, LegacyCipherKey(kCipher), iv, plain)) + "\"";
}
// What the station sent, opened: the JSON text, and which cryptor ("aes", "legacy", "clear").
std::string Open(const std::string& sent, std::string* cryptor = nullptr) {
  std::string s = sent;
  // Encrypted messages are JSON strings, so a text that does not begin with a quote was sent in
  // clear.
  if (s.size() < 2 || s.front() != '"') {
    if (cryptor) *cryptor = "clear";
    return s;
  }
  std::string inner;
  // Skips the two outer quotes and drops the backslash from each escaped slash, since Base64 text
  // may contain slashes and JSON may escape them.
  for (size_t i = 1; i + 1 < s.size(); ++i)
    if (!(s[i] == '\\' && s[i + 1] == '/')) inner += s[i];
  const std::string raw = ReportBytes(inner);
  // 26 bytes are the header (10) plus the vector (16); anything without that header is opened as
  // legacy.
  if (raw.rfind("PNED", 0) == 0 && raw.size() > 26) {
    if (cryptor) *cryptor = "aes";
    return AesCbc(false, Sha256Bytes(kCipher), raw.substr(10, 16), raw.substr(26));
  }
  if (cryptor) *cryptor = "legacy";
  return AesCbc(false, LegacyCipherKey(kCipher), "0123456789012345", raw);
}

// Message boxes as the Qt shell shows them: one asked on another thread than
// the UI thread holds its caller until the operator answers (here: until
// Release()).
class HeldBoxes final : public platform::UiServices {
 public:
  // Takes the place of the installed UI services for the object's lifetime. The destructor frees
  // held callers before it puts the previous services back.
  HeldBoxes() : previous_(platform::CurrentUiServices()) { platform::InstallUiServices(this); }
  ~HeldBoxes() override {
    Release();
    platform::InstallUiServices(previous_);
  }
  int MessageBox(HWND, std::u16string_view text, std::u16string_view, UINT) override {
    std::unique_lock<std::mutex> hold(mutex_);
    shown_.push_back({std::u16string(text), platform::IsUiThread()});
    // The wait gives up the mutex, so shown() and Release() work while a caller is held. On the UI
    // thread the box returns at once.
    if (!platform::IsUiThread()) released_.wait(hold, [&] { return open_ == false; });
    return IDOK;
  }
  bool PromptText(HWND, std::u16string_view, std::u16string_view, bool, std::u16string&) override { return false; }
  bool ChooseFile(HWND, bool, std::u16string_view, std::u16string_view, std::string&) override { return false; }
  bool ChooseFolder(HWND, std::u16string_view, std::string&) override { return false; }
  void Release() {
    std::lock_guard<std::mutex> hold(mutex_);
    // Never set back to true: boxes asked after a release hold nobody.
    open_ = false;
    released_.notify_all();
  }
  struct Shown {
    std::u16string text;
    bool onUiThread;
  };
  std::vector<Shown> shown() {
    // Returns a copy made under the lock, as link threads may add entries at the same time.
    std::lock_guard<std::mutex> hold(mutex_);
    return shown_;
  }

 private:
  platform::UiServices* previous_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = true;
  std::vector<Shown> shown_;
};

class CloudLinkTest : public api_test::ApiStation {
 protected:
  CloudLinkTest() : service_(PubSubServicePeer::Shared()) {}

  // The log folder and the keys are in place before the link is reset and registered. The request
  // list is cleared last, so counts start at zero for the test.
  void SetUp() override {
    ApiStation::SetUp();
    LogFolder = logs_.path();
    testing_support::HttpsTestPeer::Shared().Trust();
    service_.SetKeys(kPub, kSub);
    cloud::ResetCloudLinkState();
    cloud::RegisterCloudLink();
    service_.ClearRequests();
  }
  void TearDown() override {
    // The peer stops withholding answers before the link is reset, so that no link thread is still
    // waiting for one during the reset.
    service_.Stall(false);
    service_.HoldSubscribes(false);
    cloud::ResetCloudLinkState();
    SetCloudLinkTable(nullptr);
    service_.CloseSubscribes();
    LogFolder.clear();
    ApiStation::TearDown();
  }

  void Ini(const char* section, const char* key, const std::string& value) {
    // A failed ASSERT in a helper ends only the helper; the test itself runs on with the failure
    // recorded.
    ASSERT_TRUE(platform::WriteIniString(section, key, value.c_str(), MainIniPath()));
  }
  void DeleteKey(std::u16string_view section, std::u16string_view key) {
    platform::IniEdit edit;
    edit.DeleteKey(section, key);
    ASSERT_TRUE(platform::WriteIniEdit(edit, MainIniPath()));
  }
  std::string IniValue(const char* section, const char* key) {
    // The default text tells a missing key from one stored with an empty value.
    return platform::IniString(section, key, "<absent>", MainIniPath());
  }
  // A complete, enabled link at the service.
  void Configure(bool cipher = true, bool push = true, const char* logging = "3") {
    // Logging defaults to level 3 because many tests wait for traffic lines such as "got message".
    // With cipher false the encryption key is empty and the sends go out in clear.
    Ini("pubnub", "enabled", "1");
    Ini("pubnub", "origin", service_.Origin());
    Ini("pubnub", "publish_channel", kPubChannel);
    Ini("pubnub", "subscribe_channel", kSubChannel);
    Ini("pubnub", "publish_key", kPub);
    Ini("pubnub", "subscribe_key", kSub);
    Ini("pubnub", "authorize_key", "auth-1");
    Ini("pubnub", "encryption_key", cipher ? kCipher : "");
    Ini("pubnub", "push", push ? "1" : "0");
    Ini("pubnub", "loggingMode", logging);
    Ini("rest", "ossaryid", "station-9");
  }
  // Starts the link and waits for its subscription loop (the second subscribe).
  void StartAndSubscribe() {
    cloud::StartCloudLink(1);
    ASSERT_EQ(cloud::CloudLinkRunning.load(), 1u);
    // The first subscribe carries tt=0 and the next one tt=1, so seeing tt=1 shows that the first
    // was answered and the loop is running.
    ASSERT_TRUE(service_.WaitFor("/v2/subscribe/", "tt=1", nullptr));
  }
  // The log files of the log folder whose names start with prefix, joined.
  std::string Logs(const std::string& prefix) {
    std::string all;
    for (const auto& name : platform::ListFiles(logs_.path(), prefix + "*"))
      if (name.rfind(prefix, 0) == 0) {
        std::string bytes;
        platform::ReadWholeFile(platform::JoinPath(logs_.path(), name), bytes);
        all += bytes;
      }
    return all;
  }
  std::string Log() { return Logs("PubNub_"); }
  bool WaitForThreads(int32_t count) {
    // Polls for up to about 5 seconds (500 times 10 ms) of real time; the fixture's clock plays no
    // part.
    for (int i = 0; i < 500 && cloud::CloudLinkThreadCount() != count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return cloud::CloudLinkThreadCount() == count;
  }
  std::string ErrorLog() { return Logs("VarnettLog"); }
  bool WaitForLog(const std::string& text) {
    // Up to about 10 seconds (500 times 20 ms), reading the whole log again each time because link
    // threads are still writing to it.
    for (int i = 0; i < 500; ++i) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The publishes to the publish channel so far.
  std::vector<PubSubServicePeer::Request> Published() {
    service_.Sync();
    std::vector<PubSubServicePeer::Request> out;
    // The path prefix keeps out subscribes, presence states and signals, which have paths of their
    // own.
    for (const auto& r : service_.Requests())
      if (r.path.rfind(std::string("/publish/") + kPub + "/" + kSub + "/0/" + kPubChannel, 0) == 0) out.push_back(r);
    return out;
  }
  bool WaitForPublished(size_t count) {
    // The count is a total since the last ClearRequests, not the number of new publishes. Reaching
    // it does not rule out further ones, so tests that need an exact number call Quiet and then
    // Published.
    return service_.WaitFor(std::string("/publish/") + kPub + "/" + kSub + "/0/" + kPubChannel, "", nullptr,
                            testing_support::kFixtureWaitMs * 3, count);
  }
  void Command(const std::string& wire) { service_.Deliver(kSubChannel, wire); }
  void Quiet() {
    // Every thread but the receive thread has ended.
    for (int i = 0; i < 1000 && cloud::CloudLinkThreadCount() > 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  PubSubServicePeer& service_;
};

TEST_F(CloudLinkTest, StartReadsTheSettingsAndRunsOnlyWhenComplete) {
  // No [pubnub] section: not running; the 11th tick stores is_aes "0".
  cloud::StartCloudLink(1);
  EXPECT_EQ(cloud::CloudLinkRunning.load(), 0u);
  // Ticks count even while the link is not running, which is why the stored is_aes value appears
  // without any connection.
  for (int i = 0; i < 10; ++i) cloud::TickCloudLink();
  EXPECT_EQ(IniValue("pubnub", "is_aes"), "<absent>");
  cloud::TickCloudLink();
  EXPECT_EQ(IniValue("pubnub", "is_aes"), "0");

  // Enabled with an empty subscribe channel: settings read, level set, nothing sent.
  Configure();
  // The empty channel keeps the link from running, so the settings can be checked with no traffic
  // behind them.
  Ini("pubnub", "subscribe_channel", "");
  Ini("pubnub", "loggingMode", "2");
  cloud::StartCloudLink(1);
  EXPECT_EQ(cloud::CloudLinkRunning.load(), 0u);
  EXPECT_EQ(cloud::CloudLogLevel.load(), 2);
  EXPECT_EQ(cloud::CloudPushEnabled.load(), 1u);
  EXPECT_EQ(cloud::CloudLinkSettings().publishKey, kPub);
  service_.Sync();
  EXPECT_TRUE(service_.Requests().empty());

  struct Level { const char* mode; int32_t level; };
  // Modes 3, 4 and 5 all end at level 3, while an unknown number or a text turns logging off.
  for (const Level c : {Level{"0", 0}, Level{"1", 1}, Level{"2", 2}, Level{"3", 3}, Level{"4", 3}, Level{"5", 3},
                        Level{"7", 0}, Level{"x", 0}}) {
    Ini("pubnub", "loggingMode", c.mode);
    cloud::StartCloudLink(1);
    EXPECT_EQ(cloud::CloudLogLevel.load(), c.level) << c.mode;
  }
  // An absent "loggingMode" logs errors.
  DeleteKey(u"pubnub", u"loggingMode");
  cloud::StartCloudLink(1);
  EXPECT_EQ(cloud::CloudLogLevel.load(), 1);
}

TEST_F(CloudLinkTest, UserIdIsTheKeyTheTextOssaryidOrAFreshGuid) {
  Configure();
  // Again an empty channel: each start reads the settings and sets the station id but opens no
  // connection.
  Ini("pubnub", "subscribe_channel", "");
  cloud::StartCloudLink(1);
  EXPECT_EQ(CloudStationId(), "station-9");
  // A missing key and an empty one differ: missing yields the literal text "ossaryid", empty
  // yields a new GUID at each start.
  DeleteKey(u"rest", u"ossaryid");
  cloud::StartCloudLink(1);
  EXPECT_EQ(CloudStationId(), "ossaryid");
  Ini("rest", "ossaryid", "");
  cloud::StartCloudLink(1);
  const std::string first = CloudStationId();
  EXPECT_TRUE(std::regex_match(first, std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})")))
      << first;
  cloud::StartCloudLink(1);
  EXPECT_NE(CloudStationId(), first);
  EXPECT_EQ(IniValue("rest", "ossaryid"), "");  // never stored
}

TEST_F(CloudLinkTest, WriteCloudSettingStoresKeysProtectedAndTheRestPlain) {
  ProtectStoredSecrets();
  // The second argument picks the setting: 0 is the publish key, 3 the station id in [rest], 6 the
  // subscribe channel. Number 7 stands for no setting and must be ignored.
  cloud::WriteCloudSetting(u"pub-secret", 0);
  cloud::WriteCloudSetting(u"station-5", 3);
  cloud::WriteCloudSetting(u"chan", 6);
  cloud::WriteCloudSetting(u"ignored", 7);
  const std::string stored = IniValue("pubnub", "publish_key");
  EXPECT_EQ(stored.rfind("v2:", 0), 0u) << stored;
  // The buffer is zero-filled and larger than the stored text, so it stays terminated;
  // DecipherSecret then works on it in place.
  char buffer[256] = {};
  std::memcpy(buffer, stored.data(), stored.size());
  DecipherSecret(buffer);
  EXPECT_STREQ(buffer, "pub-secret");
  EXPECT_EQ(IniValue("rest", "ossaryid"), "station-5");
  EXPECT_EQ(IniValue("pubnub", "subscribe_channel"), "chan");
  // A key too long for its protected form is not stored.
  cloud::CloudLogLevel.store(1);
  // Level 1 is enough for the refusal to reach the traffic log, which the last check reads.
  cloud::WriteCloudSetting(std::u16string(200, u'k').c_str(), 1);
  EXPECT_EQ(IniValue("pubnub", "subscribe_key"), "<absent>");
  EXPECT_NE(Log().find("error subscribe_key not stored"), std::string::npos);
}

TEST_F(CloudLinkTest, HeartbeatAtThe11thAnd72ndTickComesBackAndReloadsTheWatchdog) {
  Configure();
  StartAndSubscribe();
  Quiet();
  // The heartbeat text "HB" with its quotes percent-encoded. It is sent in clear although a cipher
  // key is set, and to the subscribe channel, so the link receives its own signal.
  const std::string signal = std::string("/signal/") + kPub + "/" + kSub + "/0/" + kSubChannel + "/0/%22HB%22";
  for (int i = 0; i < 10; ++i) cloud::TickCloudLink();
  EXPECT_FALSE(service_.WaitFor(signal, "", nullptr, 300));
  // The service holds the signal until the 11th tick has ended, so that the
  // returning signal's reload comes after the tick's own step down.
  service_.Stall(true);
  cloud::TickCloudLink();  // the 11th
  EXPECT_TRUE(service_.WaitFor(signal, "", nullptr));
  EXPECT_EQ(IniValue("pubnub", "is_aes"), "0");
  // The countdown starts at 150 and loses one per tick: 150 - 11 = 139. The stalled peer keeps the
  // returning signal from reloading it before this check.
  EXPECT_EQ(cloud::PresenceCountdown.load(), 139);
  service_.Stall(false);
  // The signal comes back on the subscription and reloads the watchdog. The
  // receive thread logs the signal before it reloads the watchdog: wait for
  // the reload itself.
  ASSERT_TRUE(WaitForLog("got message: \"HB\""));
  EXPECT_TRUE(testing_support::Eventually([] { return cloud::PresenceCountdown.load() == 150; }))
      << int{cloud::PresenceCountdown.load()};
  Quiet();
  // 60 ticks, from the 12th to the 71st. The request list was not cleared, so a second heartbeat
  // would show as a count of 2.
  for (int i = 12; i < 72; ++i) cloud::TickCloudLink();
  Quiet();
  EXPECT_FALSE(service_.WaitFor(signal, "", nullptr, 200, 2));
  cloud::TickCloudLink();  // the 72nd
  EXPECT_TRUE(service_.WaitFor(signal, "", nullptr, testing_support::kFixtureWaitMs, 2));
}

TEST_F(CloudLinkTest, WithoutAReturningHeartbeatThe151stTickAsksForAResubscribe) {
  // The link is never started here, so no heartbeat can return. The countdown falls from 150 to 0
  // in 150 ticks, and the next tick makes the request.
  for (int i = 0; i < 150; ++i) cloud::TickCloudLink();
  EXPECT_EQ(cloud::CloudRxControl.load(), 0);
  cloud::TickCloudLink();
  EXPECT_EQ(cloud::CloudRxControl.load(), 1);
  // No receive thread is running to take the request, so the test clears it. Another 151 ticks
  // lead to the same result, which shows that the countdown was reloaded.
  cloud::CloudRxControl.store(0);
  for (int i = 0; i < 150; ++i) cloud::TickCloudLink();
  EXPECT_EQ(cloud::CloudRxControl.load(), 0);
  cloud::TickCloudLink();
  EXPECT_EQ(cloud::CloudRxControl.load(), 1);
}

TEST_F(CloudLinkTest, AResubscribeLeavesAndASuccessorSubscribesAfresh) {
  Configure();
  StartAndSubscribe();
  cloud::CloudRxControl.store(1);
  EXPECT_TRUE(service_.WaitFor("/v2/presence/sub-key/", "/leave?", nullptr));
  // The count is 2 because the tt=0 subscribe from the start is still in the list.
  EXPECT_TRUE(service_.WaitFor("/v2/subscribe/", "tt=0", nullptr, testing_support::kFixtureWaitMs, 2));
  EXPECT_TRUE(WaitForLog("unsubscribed"));
}

TEST_F(CloudLinkTest, EncryptedCommandsRunAndCommandsInClearAreRefused) {
  Configure();
  StartAndSubscribe();
  service_.ClearRequests();
  Command(LegacyMessage(R"({"command":"get ping"})", false));
  // The reply to a legacy command is itself legacy, as no AES-CBC message has arrived yet.
  ASSERT_TRUE(WaitForPublished(1));
  std::string cryptor;
  std::string reply = Open(Published()[0].body, &cryptor);
  EXPECT_EQ(cryptor, "legacy");
  EXPECT_NE(reply.find("\"request\":\"get ping\""), std::string::npos) << reply;
  EXPECT_EQ(reply.find('\n'), std::string::npos);  // one line

  // The same command in clear: logged, answered 401, nothing run.
  Command(R"({"command":"get ping"})");
  // The count includes the first reply, so 2 means that one more has arrived.
  ASSERT_TRUE(WaitForPublished(2));
  reply = Open(Published()[1].body);
  EXPECT_NE(reply.find("401"), std::string::npos) << reply;
  EXPECT_TRUE(WaitForLog("error command refused, not encrypted with the link's cipher key: get ping"));
  // The JSON string form, encrypted, and capitals.
  Command(LegacyMessage("\"GET PING\"", false));
  ASSERT_TRUE(WaitForPublished(3));
  EXPECT_NE(Open(Published()[2].body).find("\"request\":\"get ping\""), std::string::npos);
}

TEST_F(CloudLinkTest, WithoutACipherKeyTheLinkRunsNoCommand) {
  Configure(false);
  StartAndSubscribe();
  service_.ClearRequests();
  Command(R"({"command":"post activate","rtus":"1"})");
  ASSERT_TRUE(WaitForPublished(1));
  // The body is read without Open: with no cipher key the reply itself is in clear.
  const std::string reply = Published()[0].body;
  EXPECT_NE(reply.find("401"), std::string::npos) << reply;
  // The refused activation must not have left any order behind.
  EXPECT_TRUE(orders_.empty());
}

TEST_F(CloudLinkTest, CommandRowsReadTheirMembersAsTheTableSays) {
  Configure();
  StartAndSubscribe();
  struct Case {
    std::string message;
    std::string expect;  // in the (only) reply; empty: no reply
  };
  // The first two rows show that only the boolean true asks for the schema; the text "true" gets
  // the ordinary reply. The third shows that member names are case-sensitive. Rows with an empty
  // expectation must stay unanswered.
  const std::vector<Case> cases = {
      {R"({"command":"get ping","schema":true})", "\"$schema\""},
      {R"({"command":"get ping","schema":"true"})", "\"request\":\"get ping\""},
      {R"({"Command":"get ping"})", ""},
      {R"({"command":"get nothing"})", ""},
      {R"({"command":"get alertassist","schema":true})", ""},
      {R"({"command":"put config_rtu","schema":true})", ""},
      {R"({"command":"get rtu","rtu":"5","number":"7"})", "\"request\":\"get rtu\""},
  };
  // A marker command behind each case: the receive thread handles messages
  // in order, so once the marker's reply is out the case's dispatch is done.
  const std::string marker = R"({"command":"get lastactivation"})";
  for (const Case& c : cases) {
    service_.ClearRequests();
    Command(LegacyMessage(c.message, false));
    Command(LegacyMessage(marker, false));
    // One publish is the marker's reply alone, two are the marker's and the case's.
    ASSERT_TRUE(WaitForPublished(c.expect.empty() ? 1 : 2)) << c.message;
    // Replies go out on threads of their own and may overtake each other. Once all have ended, an
    // unexpected one would be in the list too.
    Quiet();
    std::vector<std::string> replies;
    for (const auto& r : Published()) {
      const std::string text = Open(r.body);
      // The marker's reply is told apart by its request text, not by its position.
      if (text.find("\"request\":\"get lastactivation\"") == std::string::npos) replies.push_back(text);
    }
    if (c.expect.empty()) {
      EXPECT_TRUE(replies.empty()) << c.message;
    } else {
      ASSERT_EQ(replies.size(), 1u) << c.message;
      EXPECT_NE(replies[0].find(c.expect), std::string::npos) << c.message << " " << replies[0];
    }
  }
}

TEST_F(CloudLinkTest, GetRtuWithoutAListAnswersPerRtuSkipping300To316) {
  // 318 RTUs less the 17 from 300 to 316 leave 301 replies.
  FillStation(318);
  Configure();
  StartAndSubscribe();
  service_.ClearRequests();
  Command(LegacyMessage(R"({"command":"get rtu","rtu":""})", false));
  ASSERT_TRUE(WaitForPublished(301));
  // Lets a reply too many arrive before the exact count is taken.
  Quiet();
  const auto sent = Published();
  EXPECT_EQ(sent.size(), 301u);
}

TEST_F(CloudLinkTest, TwoHundredFiftyTemplatesGoInThreePages) {
  // 250 records of 74,368 zero bytes each, 18,592,000 bytes in all.
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("templates.dat"), std::string(250u * 74368u, '\0')));
  Configure();
  StartAndSubscribe();
  service_.ClearRequests();
  const uint64_t before = clock_.MonotonicMillis();
  Command(LegacyMessage(R"({"command":"get activationtemplates"})", false));
  ASSERT_TRUE(WaitForPublished(3));
  Quiet();
  EXPECT_EQ(Published().size(), 3u);
  // The pages are spaced out in time: three of them take at least 300 ms on the fixture's clock.
  EXPECT_GE(clock_.MonotonicMillis() - before, 300u);
  // Without templates.dat: nothing.
  ASSERT_TRUE(platform::DeleteFile(data_.File("templates.dat")));
  service_.ClearRequests();
  // The additional member makes this text differ from the first command, so the wait below cannot
  // match the earlier log line.
  const std::string again = R"({"command":"get activationtemplates","eventID":"x"})";
  Command(LegacyMessage(again, false));
  ASSERT_TRUE(WaitForLog("got message: " + again));
  Quiet();
  EXPECT_TRUE(Published().empty());
}

TEST_F(CloudLinkTest, AnAesCbcCommandSwitchesTheRepliesAndIsStoredAtTheNextHeartbeat) {
  Configure();
  Ini("pubnub", "is_aes", "0");
  StartAndSubscribe();
  // The 11th tick stores the starting value, which leaves the next store to the 72nd.
  for (int i = 0; i < 11; ++i) cloud::TickCloudLink();
  EXPECT_EQ(IniValue("pubnub", "is_aes"), "0");
  Quiet();
  service_.ClearRequests();
  // The incoming message alone makes the switch: its reply and those after it use AES-CBC, while
  // the ini file still says 0.
  Command(AesCbcMessage(R"({"command":"get ping"})"));
  ASSERT_TRUE(WaitForPublished(1));
  std::string cryptor;
  EXPECT_NE(Open(Published()[0].body, &cryptor).find("get ping"), std::string::npos);
  EXPECT_EQ(cryptor, "aes");
  EXPECT_EQ(cloud::CloudAesInUse.load(), 1u);
  // 11 + 61 = 72, the tick of the next heartbeat, when the changed value is stored.
  for (int i = 0; i < 61; ++i) cloud::TickCloudLink();
  EXPECT_EQ(IniValue("pubnub", "is_aes"), "1");
}

TEST_F(CloudLinkTest, UnknownCryptorAndLegacyNoiseInFront) {
  Configure();
  StartAndSubscribe();
  service_.ClearRequests();
  // The id "ABCD" is reported as its character codes in a row, 65 66 67 68, hence 65666768 in the
  // message.
  Command(AesCbcMessage(R"({"command":"get ping"})", kCipher, "ABCD"));
  // The last piece of the message is awaited, so the earlier pieces are in the log by then.
  ASSERT_TRUE(WaitForLog(" or update SDK"));
  // The line's pieces are entries of their own, each behind its time.
  const std::string joined = std::regex_replace(Log(), std::regex(R"(\[\d\d:\d\d:\d\d\] )"), "");
  EXPECT_NE(joined.find("Decrypting data created by unknown cryptor. Please make sure to register 65666768 or update SDK"),
            std::string::npos);
  Quiet();
  EXPECT_TRUE(Published().empty());
  // A message that could not be opened must not switch the replies to AES-CBC.
  EXPECT_EQ(cloud::CloudAesInUse.load(), 0u);
  // A sender's random vector: 16 bytes of noise before the text.
  Command(LegacyMessage(R"({"command":"get ping"})", true));
  ASSERT_TRUE(WaitForPublished(1));
  EXPECT_NE(Open(Published()[0].body).find("get ping"), std::string::npos);
}

TEST_F(CloudLinkTest, TheFirstStartShowsItsFailureOnceAndStartsNoSuccessor) {
  Configure();
  // The peer drops exactly one subscribe, the first of the chain. A successor would get through
  // and keep the thread count above 0.
  service_.DropSubscribes(1);
  cloud::StartCloudLink(1);
  for (int i = 0; i < 500 && cloud::CloudLinkThreadCount() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(cloud::CloudLinkThreadCount(), 0);
  platform::PumpMessages();  // the box is shown on the UI thread
  const auto questions = ui_.Questions();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].text.rfind(u"error initial pubnub_subscribe ", 0), 0u);
  EXPECT_EQ(questions[0].caption, u_strings[32]);
}

TEST_F(CloudLinkTest, ALaterFailedFirstSubscriptionWaits60SecondsForItsSuccessor) {
  Configure();
  StartAndSubscribe();
  service_.DropSubscribes(1);
  // From here the dropped subscribe counts as the first tt=0 request and the successor's as the
  // second.
  service_.ClearRequests();
  cloud::CloudRxControl.store(1);
  ASSERT_TRUE(WaitForLog("error initial pubnub_subscribe"));
  platform::PumpMessages();
  // Only the failure of a first start is shown to the operator; this later one appears in the log
  // alone.
  EXPECT_TRUE(ui_.Questions().empty());
  // Half a second of real time passes but the fixture's clock stands still, so the successor must
  // still be waiting.
  EXPECT_FALSE(service_.WaitFor("/v2/subscribe/", "tt=0", nullptr, 500, 2));
  clock_.AdvanceMillis(60000);
  EXPECT_TRUE(service_.WaitFor("/v2/subscribe/", "tt=0", nullptr, testing_support::kFixtureWaitMs, 2));
}

TEST_F(CloudLinkTest, ARestartLeavesOneChain) {
  Configure();
  StartAndSubscribe();
  // The 2 is overwritten at once, so the old chain may never see it. The restart has to end that
  // chain all the same.
  cloud::CloudRxControl.store(2);
  cloud::CloudRxControl.store(0);
  cloud::StartCloudLink(1);
  // The new chain has subscribed and published its online state.
  ASSERT_TRUE(service_.WaitFor("/v2/presence/sub-key/", "/data?state=", nullptr, testing_support::kFixtureWaitMs, 2));
  ASSERT_TRUE(service_.WaitFor("/v2/subscribe/", "tt=1", nullptr, testing_support::kFixtureWaitMs, 2));
  for (int i = 0; i < 1000 && cloud::CloudLinkThreadCount() != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(cloud::CloudLinkThreadCount(), 1);
  // Leaves time for a stray successor to show up before the count is taken again.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(cloud::CloudLinkThreadCount(), 1);  // no successor of the old chain appears
}

TEST_F(CloudLinkTest, PushTypesAndTheirDocuments) {
  Configure();
  StartAndSubscribe();
  Quiet();
  service_.ClearRequests();
  PushEvent e{};
  e.type = kPushHotkeyConfig;
  e.number = 3;
  // 0 means only that a thread has the event; the publish is awaited separately.
  EXPECT_EQ(cloud::QueueCloudPush(&e), 0);
  ASSERT_TRUE(WaitForPublished(1));
  EXPECT_NE(Open(Published()[0].body).find("hotkey"), std::string::npos) << Open(Published()[0].body);
  // These two types build no document, so the number of publishes must stay at 1.
  for (const uint32_t type : {kPushAccessToken, kPushRegistration}) {
    e.type = type;
    EXPECT_EQ(cloud::QueueCloudPush(&e), 0);
  }
  Quiet();
  EXPECT_EQ(Published().size(), 1u);
  // Every push has given its permit back, including those that published nothing.
  EXPECT_EQ(cloud::PushPermits.Count(), cloud::kPushPermits);
  // Push off: -1 and no thread.
  cloud::CloudPushEnabled.store(0);
  EXPECT_EQ(cloud::QueueCloudPush(&e), -1);
}

TEST_F(CloudLinkTest, LineBreaksAreStrippedAndARefusedTextIsAFailedSend) {
  // Without a cipher key the body can be compared byte for byte with the expected text.
  Configure(false);
  StartAndSubscribe();
  Quiet();
  service_.ClearRequests();
  std::string text = "{";
  while (text.size() < 5000) text += "\"a\":1,\r\n";
  // The loop adds 625 pieces of 8 characters to the opening brace and stops at 5,001. Without the
  // line breaks each piece has 6, so 3,757 characters are sent: 1 + 3,750 + 6.
  text += "\"b\":2}";
  EXPECT_EQ(cloud::SendCloudUtf8(text.c_str(), cloud::PublishMessage), 0);
  ASSERT_TRUE(WaitForPublished(1));
  std::string expected;
  for (const char c : text)
    if (c != '\r' && c != '\n') expected += c;
  EXPECT_EQ(Published()[0].body, expected);
  // Longer than 65,535 bytes goes whole; a refusal is logged.
  service_.Refuse(1);
  const std::string big = "\"" + std::string(70000, 'x') + "\"";
  cloud::SendCloudUtf8(big.c_str(), cloud::PublishMessage);
  ASSERT_TRUE(WaitForPublished(2));
  EXPECT_EQ(Published()[1].body.size(), big.size());
  EXPECT_TRUE(WaitForLog("error pubnub_publish result=Publish failed"));
}

TEST_F(CloudLinkTest, The51stSendIsDroppedAfter10Seconds) {
  Configure(false);
  StartAndSubscribe();
  Quiet();
  service_.ClearRequests();
  // With no answers coming, the first 50 sends keep their permits and the 51st has to wait for
  // one.
  service_.Stall(true);
  for (int i = 0; i < 51; ++i) cloud::SendCloudUtf8(("\"m" + std::to_string(i) + "\"").c_str(), cloud::PublishMessage);
  ASSERT_TRUE(WaitForPublished(50));
  EXPECT_EQ(Log().find("error WaitForSingleObject timeout"), std::string::npos);
  // Exactly the permit wait of an ordinary send; until the clock moves, no timeout may be logged.
  clock_.AdvanceMillis(10000);
  EXPECT_TRUE(WaitForLog("error WaitForSingleObject timeout"));
  service_.Stall(false);
  Quiet();
  // The 51st was given up for good: free permits do not bring it back.
  EXPECT_EQ(Published().size(), 50u);
}

TEST_F(CloudLinkTest, TheStopSendsTheOfflineStateAndJoinsEveryThread) {
  Configure();
  StartAndSubscribe();
  cloud::StartCloudLink(0);
  // The stop joins the threads before it returns, so no polling is needed.
  EXPECT_EQ(cloud::CloudLinkThreadCount(), 0);
  EXPECT_EQ(cloud::CloudLinkRunning.load(), 0u);
  service_.Sync();
  bool offline = false;
  for (const auto& r : service_.Requests())
    if (r.path.rfind("/v2/presence/sub-key/", 0) == 0 && r.path.find("/data?state=") != std::string::npos) offline = true;
  EXPECT_TRUE(offline);
}

TEST_F(CloudLinkTest, TheTrafficLogMasksKeysAndSecrets) {
  Configure();
  StartAndSubscribe();
  // The message holds a password member and the publish key as an ordinary value. The command is
  // unknown, so the text is logged but nothing runs.
  const std::string message = std::string(R"({"command":"get nothing","password":"hunter2","k":")") + kPub + "\"}";
  Command(LegacyMessage(message, false));
  // The command's name is not masked and shows that the line has been written.
  ASSERT_TRUE(WaitForLog("get nothing"));
  const std::string log = Log();
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
  EXPECT_EQ(log.find(kPub), std::string::npos);
  EXPECT_EQ(log.find(kCipher), std::string::npos);
}

TEST_F(CloudLinkTest, TheFirstStartsErrorBoxHoldsNeitherTheReceiveThreadNorTheStop) {
  HeldBoxes boxes;
  Configure();
  service_.DropSubscribes(1);
  cloud::StartCloudLink(1);
  // The receive thread has ended while the box is still open, so a stop (as
  // at shutdown, also from within the box) waits for nobody.
  const bool ended = WaitForThreads(0);
  EXPECT_TRUE(ended);
  // If the thread is stuck behind the box, it is freed here, or the stop below would wait for it
  // without end.
  if (!ended) boxes.Release();
  cloud::StartCloudLink(0);
  EXPECT_EQ(cloud::CloudLinkThreadCount(), 0);
  EXPECT_TRUE(boxes.shown().empty() || !ended);
  // Only now does the box appear, on this thread, which acts as the UI thread.
  platform::PumpMessages();
  const auto shown = boxes.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text.rfind(u"error initial pubnub_subscribe ", 0), 0u);
  EXPECT_TRUE(shown[0].onUiThread);
}

TEST_F(CloudLinkTest, AStopOrRestartDuringTheFirstSubscriptionReportsNothing) {
  Configure();
  // Subscribes stay unanswered, so each chain is caught in its first subscription.
  service_.HoldSubscribes(true);
  for (int round = 0; round < 3; ++round) {
    service_.ClearRequests();
    cloud::StartCloudLink(1);
    ASSERT_TRUE(service_.WaitFor("/v2/subscribe/", "tt=0"));
    // Rounds 0 and 2 are a plain stop; round 1 puts a restart in between. The old chain's held
    // request is in the list too, so the new chain's is the second.
    if (round == 1) {
      cloud::StartCloudLink(1);  // a restart: the first chain's subscription is cancelled
      ASSERT_TRUE(service_.WaitFor("/v2/subscribe/", "tt=0", nullptr, testing_support::kFixtureWaitMs, 2));
    }
    cloud::StartCloudLink(0);
    EXPECT_EQ(cloud::CloudLinkThreadCount(), 0);
  }
  // A box posted to the UI thread would show here.
  platform::PumpMessages();
  EXPECT_TRUE(ui_.Questions().empty());
  EXPECT_EQ(Log().find("error initial pubnub_subscribe"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("error pubnub_subscribe"), std::string::npos) << Log();
}

TEST_F(CloudLinkTest, ASendStartedDuringTheStopIsCancelledBeforeItIsSent) {
  Configure(false);
  StartAndSubscribe();
  Quiet();
  // The link is stopped first. The stall then ensures that no answer could end the send early.
  cloud::StartCloudLink(0);
  service_.Stall(true);
  service_.ClearRequests();
  // A send (or heartbeat) whose context is made once the stop has cancelled
  // every transaction: it ends at once, as the stop cancelled it too.
  cloud::CloudSendRequest late{cloud::PublishMessage, "\"late\""};
  const auto start = std::chrono::steady_clock::now();
  cloud::pubnubTxNoThread(late);
  // 5 seconds is half the transaction timeout, so a send that merely timed out would fail this
  // check.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  service_.Sync();
  EXPECT_TRUE(Published().empty());
  EXPECT_NE(Log().find("error pubnub_publish result=Transaction cancelled"), std::string::npos) << Log();
}

TEST_F(CloudLinkTest, AKeyTooLongToProtectIsRefusedInTheErrorLogAtEveryLevel) {
  // Before any start (log level 0), as from the installation or the dialog.
  SetErrorLogFolder(logs_.path());
  ProtectStoredSecrets();
  ASSERT_EQ(cloud::CloudLogLevel.load(), 0);
  cloud::WriteCloudSetting(std::u16string(200, u'k').c_str(), 1);
  EXPECT_EQ(IniValue("pubnub", "subscribe_key"), "<absent>");
  CloudLinkForm form = LoadCloudLinkForm();
  // The same limit, reached through the settings form instead of WriteCloudSetting.
  form.authKey = std::string(200, 'a');
  SaveCloudLinkForm(form);
  EXPECT_EQ(IniValue("pubnub", "authorize_key"), "<absent>");
  const std::string log = ErrorLog();
  // The folder is global, so it is reset before the checks.
  SetErrorLogFolder("");
  EXPECT_NE(log.find("error subscribe_key not stored"), std::string::npos) << log;
  EXPECT_NE(log.find("error authorize_key not stored"), std::string::npos) << log;
  // The refused key must not appear in the message that reports it.
  EXPECT_EQ(log.find(std::string(200, 'k')), std::string::npos);
  EXPECT_EQ(Log().find("not stored"), std::string::npos);  // level 0: the traffic log keeps nothing
}

TEST_F(CloudLinkTest, SavingTheLinkOffEndsAChainInItsFirstSubscriptionAtOnce) {
  Configure();
  service_.HoldSubscribes(true);
  cloud::StartCloudLink(1);
  ASSERT_TRUE(service_.WaitFor("/v2/subscribe/", "tt=0"));
  CloudLinkForm form = LoadCloudLinkForm();
  form.enabled = false;
  // The save returns false here, with the link switched off.
  EXPECT_FALSE(SaveCloudLinkForm(form));
  // The peer still withholds its answer, so the chain can only have ended by being cancelled.
  EXPECT_TRUE(WaitForThreads(0));
}

TEST_F(CloudLinkTest, SavingTheLinkOffEndsAChainInItsSixtySecondWaitAtOnce) {
  Configure();
  StartAndSubscribe();
  service_.DropSubscribes(1);
  cloud::CloudRxControl.store(1);
  ASSERT_TRUE(WaitForLog("error initial pubnub_subscribe"));
  // The failed chain has ended, and the one thread left is its successor.
  ASSERT_TRUE(WaitForThreads(1));  // the successor waits its 60 s
  CloudLinkForm form = LoadCloudLinkForm();
  form.enabled = false;
  SaveCloudLinkForm(form);
  EXPECT_TRUE(WaitForThreads(0));
  service_.ClearRequests();
  // Moves past the end of the 60 seconds: a successor that was still waiting would subscribe now.
  clock_.AdvanceMillis(60000);
  EXPECT_FALSE(service_.WaitFor("/v2/subscribe/", "", nullptr, 500));
}

}  // namespace
