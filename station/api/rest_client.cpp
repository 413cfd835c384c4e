/*
 * Delivers push events to the remote REST service. QueueRestClientEvent copies an event into a
 * bounded queue; a sender thread takes it, renews the access token if it is missing or old, builds
 * the JSON document and sends it through Exchange, which opens one connection per request.
 * RestLock guards the token and its time, the Senders mutex guards the queue, and g_inFlightMutex
 * guards the list of open sockets. Events are accepted between StartRestSenders and
 * StopRestSenders; token requests and device registration call Exchange on the caller's own
 * thread.
 */
#include "station/api/rest_client.h"

#include <json-parser/json.h>
#include <openssl/crypto.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "platform/volume_serial.h"
#include "station/api/activation_requests.h"
#include "station/api/config_documents.h"
#include "station/api/document_buffer.h"
#include "station/api/http_date.h"
#include "station/api/rest_module.h"
#include "station/api/rtu_documents.h"
#include "station/api/status_documents.h"
#include "station/core/json_escape.h"
#include "station/core/main_window_controls.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui_strings.h"
#include "station/logs/system_log.h"
#include "station/ssl/blocking_socket.h"

// A macro, so that the log gets the line and file of the place that writes the entry.
#define REST_LOG(text, level) WriteRestLog((text), (level), __LINE__, __FILE_NAME__)

namespace {

constexpr int32_t kConnectSeconds = 15;
constexpr int32_t kWriteSeconds = 60;
constexpr int32_t kReadSeconds = 10;
constexpr uint64_t kReplyMillis = 60'000;
constexpr int64_t kTokenLifeSeconds = 600;
constexpr size_t kRtuDocumentBytes = 200'000;

// The system-log entry "<UI text><separator><text>", under RestLock.
void SystemLogEntry(int slot, const char16_t* separator, const std::string& text) {
  std::u16string line = u_strings[slot];
  line += separator;
  line += platform::Cp1252ToU16(text);
  // The line is put together first, so the lock is held for the write alone.
  platform::CriticalSectionLock lock(RestLock);
  WriteSystemLog(0, 0, line.c_str());
}

// Credentials in the clear to another computer: the REST log says so once a run.
std::atomic<bool> g_plainWarned{false};

void WarnPlainCredentials(const RestClientUrl& url) {
  // The exchange comes last in the condition, so a TLS or loopback URL does not use up the one
  // warning.
  if (url.tls || IsLoopbackRestHost(url.host) || g_plainWarned.exchange(true)) return;
  REST_LOG(("credentials sent without TLS to " + url.host).c_str(), kRestLogError);
}

// Percent-encoding of application/x-www-form-urlencoded.
std::string FormEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Unsigned, because a negative char would give a negative index into kHex. "a b&" becomes
    // "a+b%26".
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
        u == '_' || u == '*') {
      out += c;
    } else if (u == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

// The whole reply must arrive within kReplyMillis of its first read.
void CheckReplyTime(uint64_t start) {
  // Checked after a read has returned, so a reply can overrun the limit by the length of that last
  // read. The exception type is the one Exchange catches, which makes a slow reply end like a
  // socket error.
  if (GetTickCount64() - start > kReplyMillis) throw CBlockingSocketException("Reply time-out");
}

// The socket of each exchange in flight, so that the senders' stop can wake
// them out of a read.
std::mutex g_inFlightMutex;
std::vector<int> g_inFlight;
bool g_stopping = false;  // under g_inFlightMutex

// Keeps a socket in the list for as long as the object lives; it does not own or close the socket.
// If a stop is already under way, the constructor shuts the socket down at once, which catches an
// exchange that began after StopRestSenders had walked the list.
class InFlight {
 public:
  explicit InFlight(int socket) : socket_(socket) {
    std::lock_guard<std::mutex> hold(g_inFlightMutex);
    g_inFlight.push_back(socket_);
    if (g_stopping) ::shutdown(socket_, SHUT_RDWR);
  }
  ~InFlight() {
    std::lock_guard<std::mutex> hold(g_inFlightMutex);
    g_inFlight.erase(std::remove(g_inFlight.begin(), g_inFlight.end(), socket_), g_inFlight.end());
  }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  int socket_;
};

// One exchange: request out, reply in. The status found so far, or -1.
int32_t Exchange(const std::string& body, uint32_t type) {
  // The settings are read for each exchange, so a changed URL applies from the next request.
  const RestClientUrl url = ParseRestClientUrl(RestSetting("uri_client"));
  if (!url.valid) {
    REST_LOG("Invalid client URL", kRestLogError);
    return -1;
  }
  WarnPlainCredentials(url);

  // Declared outside the try so that a status already read survives a later failure. It stays 0
  // when the connection fails or the reply is neither 200 nor 202.
  int32_t status = 0;
  CHttpSocket socket;
  try {
    CSocketAddress address;
    CBlockingSocket::GetHostByName(&address, url.host.c_str(),
                                   static_cast<uint16_t>(platform::ParseInt(std::string_view(url.port))));
    socket.Create(SOCK_STREAM);
    // Registered before Connect, so that a stop finds the socket during the connection attempt
    // too.
    const InFlight inFlight(socket);
    socket.Connect(address, kConnectSeconds);
    const timeval limit{kConnectSeconds, 0};
    // Set before AttachSsl, so that the blocking reads and writes of the TLS set-up have a limit
    // as well.
    socket.SetSockOpt(SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    socket.SetSockOpt(SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (url.tls) socket.AttachSsl(0, url.host.c_str());

    RestRequestHeadValues values;
    values.userAgent = platform::U16ToCp1252(MainWindowNormalTitle()).substr(0, 255);
    values.host = url.host + ":" + url.port;
    char date[32] = {};
    FormatHttpDate(date);
    values.date = date;
    // The token request carries its credentials in the form body and has no Authorization line.
    if (type != kPushAccessToken) {
      size_t tokenLength = 0;
      {
        platform::CriticalSectionLock lock(RestLock);
        // The length sizes the buffer below, since a token has no fixed length here.
        tokenLength = RestAccessToken.size();
      }
      std::vector<char> line(tokenLength + 1024, '\0');  // room for a Basic line too
      BuildAuthorizationHeader(nullptr, line.data(), line.size());
      values.authorization = line.data();
      // The line now lives on in values.authorization, which is wiped in turn once the request
      // head is built. OPENSSL_cleanse is used because a compiler may drop a plain memset on
      // memory that is not read again.
      OPENSSL_cleanse(line.data(), line.size());
    }
    std::string request = RestRequestLine(type, url.path) + BuildRestRequestHead(type, values, body.size());
    OPENSSL_cleanse(values.authorization.data(), values.authorization.size());
    const uint64_t start = GetTickCount64();  // the reply is due within kReplyMillis of the request
    if (!body.empty()) {
      request += body;
      socket.Write(request.data(), static_cast<int32_t>(request.size()), kWriteSeconds);
      REST_LOG(request.c_str(), kRestLogTx);
    }
    OPENSSL_cleanse(request.data(), request.size());

    RestReplyHead head;
    char line[kRestReplyLineBytes];
    for (bool more = true; more;) {
      socket.ReadHeaderLine(line, sizeof line, kReadSeconds);
      more = TakeRestReplyLine(head, line);
      // The first line carries the status; later lines leave it alone.
      if (head.count == 1) status = head.status;
      CheckReplyTime(start);
    }
    REST_LOG(head.lines.c_str(), kRestLogRx);
    SystemLogEntry(893, u": ", head.statusText);

    // A refused length leaves the body unread, which does no harm to a later request because the
    // connection is closed after this one.
    if (head.lengthRefused) {
      REST_LOG("reply body not read: its Content-Length is not a number of 0 to 1 MB", kRestLogError);
    } else if (head.contentLength > 0) {
      std::string reply(static_cast<size_t>(head.contentLength), '\0');
      size_t got = 0;
      // Reading the head may already have pulled part of the body into the socket's buffer. Those
      // bytes must be taken before Receive goes on: with a length of 500 and 120 bytes buffered,
      // ReadResponse gives 120 and the loop below fetches 380.
      const int32_t buffered = std::min<int32_t>(socket.Buffered(), static_cast<int32_t>(reply.size()));
      if (buffered > 0) got = static_cast<size_t>(socket.ReadResponse(reply.data(), buffered, kReadSeconds));
      while (got < reply.size()) {
        const int32_t n = socket.Receive(reply.data() + got, static_cast<int32_t>(reply.size() - got), kReadSeconds);
        CheckReplyTime(start);
        // The peer closed early; the reply is cut to what arrived and still passed on.
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      reply.resize(got);
      REST_LOG(reply.c_str(), kRestLogRx);
      ParseRestReply(reply.data(), reply.size(), type);
      // A token reply holds the token in the clear, so the buffer is wiped before it is freed.
      OPENSSL_cleanse(reply.data(), reply.size());
    }
    try {
      socket.Shutdown(SHUT_RDWR);  // the exchange is over: a peer that closed first is no failure
    } catch (const CBlockingSocketException&) {
    }
    socket.Close();
  } catch (const CBlockingSocketException& e) {
    char text[256] = {};
    e.GetErrorMessage(text, sizeof text);
    REST_LOG(text, kRestLogError);
    SystemLogEntry(892, u" ", text);
    try {
      // Close can throw as well; catching it here lets the sender thread go on to its next event.
      socket.Close();
    } catch (const CBlockingSocketException&) {
    }
  }
  return status;
}

// The senders' queue.
struct QueuedEvent {
  std::unique_ptr<PushEvent> event;
  // GetTickCount64 at the time of queueing; restClientThread drops the event if it has waited too
  // long.
  uint64_t queuedAt;
};

// The mutex guards queue, busy and running. The thread list is touched by the start and stop
// functions alone, outside the mutex.
struct Senders {
  std::mutex mutex;
  // Signalled for a new event, for a finished one and at the stop.
  std::condition_variable changed;
  std::deque<QueuedEvent> queue;
  std::vector<std::thread> threads;
  // Events taken from the queue and not yet finished; an empty queue alone does not mean that the
  // senders are idle.
  int32_t busy = 0;
  bool running = false;
};

Senders& TheSenders() {
  static Senders* senders = new Senders;  // never destroyed: senders may outlive static destruction
  return *senders;
}

// Drops the result, as the handler type returns nothing.
void Handler(const PushEvent* event) { QueueRestClientEvent(event); }

void SendEvent(PushEvent& event, DocumentBuffer& buffer) {
  REST_LOG("restClientThread started", kRestLogInfo);
  bool refresh = false;
  {
    platform::CriticalSectionLock lock(RestLock);
    SYSTEMTIME now{};
    GetSystemTime(&now);
    // Year 0 means that no token has been received yet. A token 600 seconds old is still used; at
    // 601 it is renewed.
    refresh = RestAccessTokenTime.wYear == 0 ||
              platform::UnixFromSystemTime(now) - platform::UnixFromSystemTime(RestAccessTokenTime) > kTokenLifeSeconds;
  }
  // Runs after RestLock is released: the request waits on the network, and ParseRestReply takes
  // the lock itself to store the token. The event is sent whether or not the renewal worked.
  if (refresh && platform::EqualsNoCase(RestSetting("client_mode", "jwt"), "jwt")) RequestAccessToken();
  if (event.type == kPushAccessToken) {
    RequestAccessToken();
  } else if (char16_t* data = buffer.Take(); data == nullptr) {
    REST_LOG("calloc error", kRestLogError);
  } else {
    ApiDocument doc(data, event.type == kPushRtuStatus ? kRtuDocumentBytes : kApiDocumentBytes);
    // Event types without a document return false here, and nothing is sent.
    if (BuildRestEventDocument(event, doc)) SendRestClientRequest(doc.text(), event.type);
    // Comes after the sending, because doc.text() points into this buffer.
    buffer.Release(doc.length());
  }
  REST_LOG("restClientThread ended", kRestLogInfo);
}

}  // namespace

// Splits the URL by hand into scheme, host, port and path. A port that is not usable is marked in
// portRefused and the scheme's default is kept; valid is set when a host was found.
RestClientUrl ParseRestClientUrl(std::string_view uri) {
  RestClientUrl url;
  const size_t http = uri.find("http://");
  const size_t https = uri.find("https://");
  if (http == std::string_view::npos && https == std::string_view::npos) return url;
  const size_t slash = uri.find('/');
  url.tls = uri.substr(0, slash) == "https:";
  url.port = url.tls ? "443" : "80";
  const size_t begin = uri.find("//");
  const size_t hostStart = begin + 2;
  // Without a path find returns npos, and min turns that into the end of the text, so the host
  // runs to the end and the path stays empty.
  const size_t hostEnd = std::min(uri.find('/', hostStart), uri.size());
  std::string_view host = uri.substr(hostStart, hostEnd - hostStart);
  if (hostEnd < uri.size()) {
    std::string_view path = uri.substr(hostEnd + 1);
    // Stored without its leading slash, which RestRequestLine adds. A line break would end the
    // request line too early, so the path stops there.
    url.path = std::string(path.substr(0, path.find_first_of("\r\n")));
  }
  if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    host = host.substr(0, colon);
    uint32_t n = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    // The number must take up the whole text: 8443 is accepted, while "80x", 0 and 65536 are
    // refused. A number too large for n fails through ec.
    if (ec == std::errc() && end == port.data() + port.size() && n >= 1 && n <= 65535) {
      url.port = std::to_string(n);
    } else {
      url.portRefused = true;
    }
  }
  url.host = std::string(host.substr(0, 255));
  url.valid = !url.host.empty();
  return url;
}

bool IsLoopbackRestHost(std::string_view host) {
  return host == "localhost" || host.rfind("127.", 0) == 0 || host == "[::1]" || host == "::1";
}

std::string RestRequestLine(uint32_t type, std::string_view path) {
  const std::string p(path);
  // State and configuration types are sent with PUT, events with POST. The token request has a
  // fixed path and ignores the configured one; with the path "base", an RTU status goes to
  // /base/varnettapi.
  switch (type) {
    case kPushAccessToken: return "POST /api/token HTTP/1.1\r\n";
    case kPushRegistration: return "POST /" + p + "/accounts/verifycode HTTP/1.1\r\n";
    case kPushRtuStatus:
    case kPushHotkeyConfig:
    case kPushSystemConfig:
    case kPushTemplateConfig:
    case kPushSystemAlarmConfig: return "PUT /" + p + "/varnettapi HTTP/1.1\r\n";
    default: return "POST /" + p + "/varnettapi HTTP/1.1\r\n";
  }
}

std::string BuildRestRequestHead(uint32_t type, const RestRequestHeadValues& values, size_t contentLength) {
  std::string head = "User-Agent: " + values.userAgent + "\r\nHost: " + values.host + "\r\nDate: " + values.date + "\r\n";
  if (type == kPushAccessToken) {
    head += "Content-Type: application/x-www-form-urlencoded\r\n";
  } else {
    // Inserted as it is, so the authorization text must bring its own line end; the other values
    // must not contain one.
    head += values.authorization;
    head += "Content-Type: application/json\r\n";
  }
  head += "Accept: */*\r\nAccept-Language: en-US,en;q=0.8\r\nContent-Length: " + std::to_string(contentLength) + "\r\n";
  if (type != kPushAccessToken) head += "Connection: keep-alive\r\n";
  // The empty line that ends the head; the body must follow directly.
  head += "\r\n";
  return head;
}

// Takes one line of the reply head at a time and returns true while another is expected. An empty
// line or the limit of kRestReplyHeadLines ends the head, so an endless head cannot keep the
// caller reading.
bool TakeRestReplyLine(RestReplyHead& head, std::string_view line) {
  if (head.ended || head.count >= kRestReplyHeadLines) return false;
  ++head.count;
  if (head.count == 1) {
    // Other statuses count as 0: "HTTP/1.1 404 Not Found" gives 0.
    head.status = line.find("202") != std::string_view::npos   ? 202
                  : line.find("200") != std::string_view::npos ? 200
                                                               : 0;
    // Drops the two bytes of the line end: the 17 bytes of "HTTP/1.1 200 OK" with its CR and LF
    // leave 15.
    head.statusText = std::string(line.substr(0, std::min<size_t>(line.size() >= 2 ? line.size() - 2 : 0,
                                                                  kRestReplyLineBytes - 1)));
  }
  // Lines past this size are still interpreted but no longer kept for the log.
  if (head.lines.size() + line.size() <= kRestReplyHeadLines * kRestReplyLineBytes) head.lines.append(line);
  if (line.find("Content-Length: ") != std::string_view::npos) {
    const size_t blank = line.find(' ');
    std::string_view value = line.substr(blank + 1);
    value = value.substr(0, value.find_first_of("\r\n"));
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // The whole value must be a number: "512" is taken, "12a" and -1 are refused. Refusal sets the
    // length to 0, so Exchange allocates nothing for the body.
    if (ec != std::errc() || end != value.data() + value.size() || n < 0 || n > kRestReplyMaxBody) {
      head.lengthRefused = true;
      head.contentLength = 0;
    } else {
      // A later Content-Length line replaces an earlier one, refused or not.
      head.lengthRefused = false;
      head.contentLength = n;
    }
  }
  if (line == "\r\n" || line == "\n") head.ended = true;
  return !head.ended && head.count < kRestReplyHeadLines;
}

void ParseRestReply(const char* body, size_t length, uint32_t type) {
  // Replies to other request types are logged by Exchange and not interpreted.
  if (body == nullptr || type != kPushAccessToken) return;
  const std::string_view text(body, length);
  // Text before the first brace is skipped.
  const size_t open = text.find('{');
  if (open == std::string_view::npos) return;
  json_settings settings;
  std::memset(&settings, 0, sizeof settings);
  settings.max_memory = kRestReplyJsonMemory;
  char error[json_error_max] = {};
  json_value* root = json_parse_ex(&settings, body + open, length - open, error);
  if (root == nullptr) return;
  if (root->type == json_object) {
    for (unsigned i = 0; i < root->u.object.length; ++i) {
      const json_object_entry& member = root->u.object.values[i];
      if (std::string_view(member.name, member.name_length) != "access_token") continue;
      const json_value* value = member.value;
      // A value of 10 characters or fewer is ignored, and the token held so far stays in use.
      if (value->type == json_string && value->u.string.length > 10) {
        platform::CriticalSectionLock lock(RestLock);
        // Wiped before the assignment, which may move to a new buffer and free the old one with
        // its contents.
        OPENSSL_cleanse(RestAccessToken.data(), RestAccessToken.size());
        RestAccessToken.assign(value->u.string.ptr, value->u.string.length);
        // Set under the same lock as the token, so that the age check in SendEvent sees the two
        // together.
        GetSystemTime(&RestAccessTokenTime);
        // Clears the parser's copy before json_value_free gives the memory back.
        OPENSSL_cleanse(value->u.string.ptr, value->u.string.length);
      }
      break;
    }
  }
  json_value_free(root);
}

int32_t SendRestClientRequest(const char16_t* document, uint32_t type) {
  // A null document gives an empty body. Content-Length is taken from this UTF-8 text, so it
  // counts bytes, not characters.
  std::string body = platform::U16ToUtf8(document != nullptr ? std::u16string_view(document) : std::u16string_view());
  const int32_t status = Exchange(body, type);
  OPENSSL_cleanse(body.data(), body.size());
  return status;
}

std::string RestDeviceId() {
  const uint32_t serial = platform::VolumeSerialNumber(ProgramFolder);
  char suffix[16] = {};
  // The two 16-bit halves in lower-case hexadecimal, padded to four digits: serial 0x0012ABCD
  // gives ".0012-abcd". The serial is that of the volume with the program folder, so moving the
  // program to another volume changes the identifier.
  std::snprintf(suffix, sizeof suffix, ".%.4x-%.4x", serial >> 16, serial & 0xFFFFu);
  return RestSetting("ossaryid") + suffix;
}

int32_t RequestAccessToken() {
  std::string password = RestPassword("password_client");
  // Encoding keeps a "&" or "=" in the password from splitting the form: "a&b" is sent as "a%26b".
  // Each plain copy held here is wiped once the next one has been made from it.
  std::string encoded = FormEncode(password);
  OPENSSL_cleanse(password.data(), password.size());
  std::string form = "username=" + FormEncode(RestSetting("username_client")) + "&password=" + encoded +
                     "&grant_type=password&deviceID=" + FormEncode(RestDeviceId());
  OPENSSL_cleanse(encoded.data(), encoded.size());
  // The token itself is stored by ParseRestReply during the exchange; the caller gets the status
  // alone.
  const int32_t status = Exchange(form, kPushAccessToken);
  OPENSSL_cleanse(form.data(), form.size());
  return status;
}

int32_t RegisterRestDevice() {
  SystemLogEntry(894, u": ", platform::U16ToCp1252(u_strings[924]));
  // Escaped so that a quote or backslash in the setting cannot break the document.
  const std::u16string code = JsonEscape(platform::Cp1252ToU16(RestSetting("securitycode")));
  const std::u16string device = JsonEscape(platform::Cp1252ToU16(RestDeviceId()));
  const std::u16string document =
      u"{\r\n\"securitycode\":\"" + code + u"\",\r\n\"deviceID\":\"" + device + u"\"\r\n}";
  // Bypasses the queue, so the caller waits until the exchange has ended and gets its status.
  return SendRestClientRequest(document.c_str(), kPushRegistration);
}

bool BuildRestEventDocument(PushEvent& event, ApiDocument& doc) {
  switch (event.type) {
    case kPushSystemAlarm:
    case kPushSystemAlarmConfig: BuildSystemAlarmJson(doc, 0, 1, &event); return true;
    case kPushHotkeyStarted:
    case kPushTemplateStarted: BuildTemplateActivationEvent(doc, &event); return true;
    case kPushRtuStatus: {
      // The RTU builder takes its selection as text, so site 7 is passed as "rtus=7".
      const std::string text = "rtus=" + std::to_string(static_cast<int32_t>(event.number));
      BuildRtuJson(doc, text.c_str(), 0, 0);
      return true;
    }
    case kPushLastActivation: BuildLastActivationEvent(doc); return true;
    case kPushHotkeyConfig:
    case kPushTemplateConfig:
      // Narrows the list builder to one record: number 6 gives firstRecord 5 and endRecord 6. This
      // is why the event is not const.
      event.firstRecord = event.number - 1;
      event.endRecord = event.number;
      BuildTemplatesJson(doc, 0, &event, event.type == kPushTemplateConfig ? 1 : 0);
      return true;
    case kPushSystemConfig: BuildSystemJson(doc, 0, 0); return true;
    case kPushCodeNames: BuildCodeNamesEvent(doc, &event); return true;
    case kPushRtusDeleted: BuildDeleteRtusEvent(doc, &event); return true;
    case kPushAlertAssistConfig: BuildAlertAssistJson(doc, 0, &event, 0); return true;
    case kPushAlertAssistEvent: BuildAlertAssistEvent(doc, &event); return true;
    case kPushActivation: BuildActivationEvent(doc, &event); return true;
    case kPushIpServerStatus: BuildIpServersJson(doc, 0, 1); return true;
    default: return false;  // 5 is the token request; 6, 15, 17, 18, 20 and above send nothing
  }
}

bool QueueRestClientEvent(const PushEvent* event) {
  if (event == nullptr || IsClientStation != 0) return false;
  // Looked up for each event; a missing entry counts as disabled.
  if (!platform::EqualsNoCase(platform::IniString("rest", "client", "disabled", MainIniPath()), "enabled")) return false;
  // The caller's event may lie on its stack and be gone before a sender gets to it, so the queue
  // owns a copy.
  auto copy = std::make_unique<PushEvent>(*event);
  Senders& s = TheSenders();
  {
    std::lock_guard<std::mutex> hold(s.mutex);
    if (s.running && s.queue.size() < kRestQueueLimit) {
      s.queue.push_back({std::move(copy), GetTickCount64()});
      s.changed.notify_one();
      return true;
    }
    // A stopped client refuses without a log entry. A full queue drops the new event and logs it
    // after the mutex is released, so that the log write does not hold up the senders.
    if (!s.running) return false;
  }
  REST_LOG("restClientThread wait timeout", kRestLogError);
  return false;
}

// The body of a sender thread: takes one event at a time until the stop. The document buffer
// belongs to the thread and is reused from event to event.
void restClientThread() {
  Senders& s = TheSenders();
  DocumentBuffer buffer;
  for (;;) {
    QueuedEvent next;
    {
      std::unique_lock<std::mutex> hold(s.mutex);
      s.changed.wait(hold, [&s] { return !s.running || !s.queue.empty(); });
      // The stop comes before any waiting event, so the queue is not worked off first.
      if (!s.running) return;
      next = std::move(s.queue.front());
      s.queue.pop_front();
      // Raised under the same lock as the removal; otherwise WaitRestClientIdle could see an empty
      // queue and no busy sender while an event is in hand.
      ++s.busy;
    }
    // An event that waited too long is dropped, but still passes the count below so that busy
    // comes back down.
    if (GetTickCount64() - next.queuedAt > kRestQueueWaitMs) {
      REST_LOG("restClientThread wait timeout", kRestLogError);
    } else {
      SendEvent(*next.event, buffer);
    }
    std::lock_guard<std::mutex> hold(s.mutex);
    --s.busy;
    s.changed.notify_all();
  }
}

void StartRestSenders() {
  Senders& s = TheSenders();
  {
    std::lock_guard<std::mutex> hold(s.mutex);
    if (s.running) return;
    // Set before the threads start, because a sender that finds it false ends at once. A second
    // start returns above without adding threads.
    s.running = true;
  }
  for (int32_t i = 0; i < kRestSenders; ++i) s.threads.emplace_back(restClientThread);
  // Installed last, so that events begin to arrive when there are threads to take them.
  SetRestClientHandler(&Handler);
}

// The order matters: first no new events, then running off and the queue emptied, then the open
// sockets shut down to wake senders out of a read, and last the joins. Without the shutdown a join
// could last as long as the socket time-outs.
void StopRestSenders() {
  SetRestClientHandler(nullptr);
  Senders& s = TheSenders();
  {
    std::lock_guard<std::mutex> hold(s.mutex);
    if (!s.running) return;
    s.running = false;
    s.queue.clear();
    s.changed.notify_all();
  }
  {
    std::lock_guard<std::mutex> hold(g_inFlightMutex);
    // Stays set until the joins are done, so that InFlight also shuts down a socket created in the
    // meantime.
    g_stopping = true;
    for (const int socket : g_inFlight) ::shutdown(socket, SHUT_RDWR);
  }
  // Joined without holding the mutex, which the senders need to finish their last event.
  for (std::thread& t : s.threads) t.join();
  s.threads.clear();
  std::lock_guard<std::mutex> hold(g_inFlightMutex);
  // Reset so that exchanges after this stop, or after a new start, are not cut off.
  g_stopping = false;
}

// Returns true once the queue is empty and no sender is at work, false when the time runs out
// first; a time-out of 0 just reports the present state.
bool WaitRestClientIdle(uint32_t timeoutMs) {
  Senders& s = TheSenders();
  std::unique_lock<std::mutex> hold(s.mutex);
  return s.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                            [&s] { return s.queue.empty() && s.busy == 0; });
}
