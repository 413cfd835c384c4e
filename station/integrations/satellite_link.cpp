/*
 * Exchanges messages with a satellite gateway by JSON over HTTP or HTTPS. Timers, the start call
 * and submits put requests in a queue, and one worker thread takes them out in order and runs each
 * as a blocking exchange, so the UI thread does not wait for the network. An information reply
 * gives the gateway's clock, which a poll needs before it can ask for messages; the messages a
 * poll brings are rebuilt as link frames and put in a channel's receive ring. Settings reach the
 * worker as a copied snapshot, and link changes go back to the UI thread as a posted window
 * message. A stop shuts down the socket in use, then joins the worker.
 */
#include "station/integrations/satellite_link.h"

#include <strings.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/api/http_date.h"
#include "station/api/request_json.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/json_escape.h"
#include "station/core/main_window_controls.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui_strings.h"
#include "station/integrations/gateway_text.h"
#include "station/integrations/traffic_log.h"
#include "station/link/link_frame.h"
#include "station/link/receive_rings.h"
#include "station/logs/system_alarm_evaluation.h"
#include "station/logs/system_log.h"
#include "station/ssl/blocking_socket.h"

// The worker holds this for a whole request, network waits included, so another thread that takes
// it may wait many seconds.
platform::CriticalSection SatelliteLock;
// 1 while stopped, which is also the state before the first start. SetLinkState changes nothing
// while it is set.
std::atomic<uint8_t> SatelliteStopFlag{1};
// 0 after a start or stop, until an exchange has settled it; 1 when the last information or poll
// exchange succeeded; 2 when one failed.
std::atomic<uint32_t> SatelliteLinkState{0};
// The UTC text of the last information reply, with '+' for spaces. Polls are skipped until it
// holds a readable time.
char SatelliteGatewayTime[30] = {};
// Where the next poll begins: taken from the gateway's last poll reply, or set to the gateway time
// when CheckSatelliteStartTime finds it unusable.
char SatelliteNextStart[30] = {};
std::atomic<uint8_t> SatelliteMessageFlag{0};

namespace {

constexpr int32_t kSocketTimeoutSeconds = 15;
constexpr int32_t kReadTimeoutSeconds = 10;
// Bounds the whole head read, counting status lines, blank lines and the lines of interim replies,
// so an endless head cannot hold the worker.
constexpr int32_t kMaxHeaderLines = 51;
constexpr int kTextConnected = 419;
constexpr int kTextDisconnected = 420;
constexpr const char* kServiceName = "SkyWave IDP";
constexpr UINT kLinkStateMessage = WM_APP + 130;
constexpr uint32_t kSystemEventDown = 91;
constexpr uint32_t kSystemEventUp = 92;

// What the worker needs of the settings record and the channels.
struct Snapshot {
  std::string ownNumber;  // three digits
  uint16_t securityCode = 0;
  // Stays -1 when no channel has that mode; QueueSatelliteFrame then queues nothing.
  int32_t channel = -1;   // the first mode-12 channel
  int32_t rtuCount = 0;
};
// Guards g_snapshot alone. It is not held together with g_queueMutex: Queue refreshes the snapshot
// before it locks the queue, so the two need no locking order.
std::mutex g_snapshotMutex;
Snapshot g_snapshot;

// Returns a copy, so one frame is built from one consistent set of values even if the settings are
// refreshed meanwhile.
Snapshot TakeSnapshot() {
  std::lock_guard<std::mutex> hold(g_snapshotMutex);
  return g_snapshot;
}

std::string Setting(const char* key, const char* def = "") {
  return platform::IniString("skywave", key, def, MainIniPath());
}

// DecipherSecret works in place, so the stored text goes into a writable buffer first. The clear
// password is fetched anew for each request and not kept in a global.
std::string Password() {
  char buffer[256] = {};
  platform::CopyToField(buffer, sizeof buffer, Setting("password"));
  DecipherSecret(buffer);
  return platform::FieldText(buffer, sizeof buffer);
}

// The worker and its queue.
std::mutex g_queueMutex;
// Signals new work, a stop and the end of a request; the worker's wait tests its condition again
// after each wake.
std::condition_variable g_queueChanged;
std::deque<SatelliteRequest> g_queue;
// The queue is already empty while its last request runs, so this flag is what lets a timer tick
// see that the worker is busy.
bool g_running = false;  // a request is in the worker's hands
bool g_workerStop = false;
std::thread g_worker;
bool g_started = false;  // UI thread
// Created at the first start and kept across stops. It exists before the worker does, so the
// worker can read the handle without a lock.
HWND g_stateWindow = nullptr;
// The window the timers were set on, remembered so that KillTimer names the same one even if
// MainWindow has changed since.
HWND g_timerWindow = nullptr;
int g_activeSocket = -1;  // the exchange in progress, under g_queueMutex

// Seconds, held between 10 and 100000: "5" or text without a number gives 10. The upper limit
// keeps the later product with 1000 at 100,000,000, well within the 32 bits SetTimer takes.
uint32_t PollInterval() {
  const std::string text = Setting("interval", "10");
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return value < 10 ? 10u : static_cast<uint32_t>(value > 100000 ? 100000 : value);
}

void RunRequest(const SatelliteRequest& request);

// Runs until g_workerStop is set. The stop is tested before the queue, so requests still waiting
// at that moment are not sent.
void satelliteRestThread() {
  while (true) {
    SatelliteRequest request;
    {
      std::unique_lock<std::mutex> hold(g_queueMutex);
      g_queueChanged.wait(hold, [] { return g_workerStop || !g_queue.empty(); });
      if (g_workerStop) return;
      // The request is moved out and the queue unlocked before it runs; otherwise callers on the
      // UI thread would block in Queue for the length of an exchange.
      request = std::move(g_queue.front());
      g_queue.pop_front();
      g_running = true;
    }
    {
      platform::CriticalSectionLock hold(SatelliteLock);
      RunRequest(request);
    }
    std::lock_guard<std::mutex> hold(g_queueMutex);
    g_running = false;
    g_queueChanged.notify_all();
  }
}

// The window title is read here, on the caller's thread, and travels with the request as its
// User-Agent, so the worker does not touch the window.
SatelliteRequest MakeRequest(uint32_t kind) {
  SatelliteRequest request;
  request.kind = kind;
  request.userAgent = platform::U16ToCp1252(MainWindowNormalTitle()).substr(0, 255);
  return request;
}

// Queues a request; a timer's request only when nothing runs or waits.
bool Queue(SatelliteRequest request, bool skipWhenBusy) {
  // Copies the settings on the caller's thread. The worker reads the snapshot later instead of
  // ActiveSettings, which may change under it.
  RefreshSatelliteSettings();
  std::lock_guard<std::mutex> hold(g_queueMutex);
  // No worker means not started, or already stopped and joined: the request is refused rather than
  // left in a queue nobody empties.
  if (!g_worker.joinable()) return false;
  // With a 10-second interval and an exchange that may wait 15 seconds just to connect, ticks
  // would pile up; a tick that finds work under way is dropped.
  if (skipWhenBusy && (g_running || !g_queue.empty())) return false;
  g_queue.push_back(std::move(request));
  g_queueChanged.notify_all();
  return true;
}

// The link-state change on the UI thread: status bar, system log, alarms.
LRESULT StateWindowProc(HWND, UINT msg, WPARAM wParam, LPARAM) {
  if (msg != kLinkStateMessage) return 0;
  const bool up = wParam == 1;
  SetStatusBarText(5, u_strings[up ? kTextConnected : kTextDisconnected]);
  SetStatusBarIcon(5, up ? kIconSatelliteConnected : kIconSatelliteDisconnected);
  LogSystemEvent(static_cast<int32_t>(up ? kSystemEventUp : kSystemEventDown), OwnStationNumberValue(), 0, nullptr, 0,
                 0, nullptr);
  CheckSystemAlarms(nullptr, up ? kAlarmEventSkyWaveBack : kAlarmEventSkyWaveLost);
  return 0;
}

// Sets the link state and tells the UI thread, once per change.
void SetLinkState(uint32_t state) {
  // A stop sets the flag before it cuts the socket, so the failure this causes in the running
  // exchange is not reported as a lost link.
  if (SatelliteStopFlag.load() != 0) return;
  // The exchange stores the new state and yields the old one in a single step. After a start the
  // old state is 0, so the first result, 1 or 2, is announced.
  if (SatelliteLinkState.exchange(state) == state) return;
  // Posted, not called: this runs on the worker, while the status bar and alarms belong to the
  // window's thread.
  if (g_stateWindow != nullptr) PostMessage(g_stateWindow, kLinkStateMessage, state == 1 ? 1 : 0, 0);
}

void SystemLogLine(const std::string& text) {
  WriteSystemLog(0, 0, platform::Cp1252ToU16(text).c_str());
}

void RunRequest(const SatelliteRequest& request) {
  const std::string accessId = Setting("accessID");
  const std::string password = Password();
  switch (request.kind) {
    case kSatelliteInformation: {
      const std::string query = "?access_id=" + UrlEncode(accessId) + "&password=" + UrlEncode(password);
      SendSatelliteHttpRequest(nullptr, request, query.c_str());
      break;
    }
    case kSatelliteSubmit: {
      const std::u16string body = SatelliteSubmitBody(accessId, password, request.destination, request.payload);
      SendSatelliteHttpRequest(&body, request, "");
      break;
    }
    case kSatellitePoll: {
      // Without a gateway time there is nothing to measure the start against, so the poll ends
      // without an exchange and the link state stays as it is.
      if (!CheckSatelliteStartTime(SatelliteNextStart, SatelliteGatewayTime)) break;
      char start[26];
      platform::CopyToField(start, sizeof start, SatelliteNextStart);
      // The start time goes in without UrlEncode: its '+' already stands for the space in a query.
      const std::string query = "?access_id=" + UrlEncode(accessId) + "&password=" + UrlEncode(password) +
                                "&start_utc=" + start + "&include_raw_payload=true";
      SendSatelliteHttpRequest(nullptr, request, query.c_str());
      break;
    }
    default:
      break;
  }
}

// The gateway's base URL split: TLS, host, port and the service path
// without slashes at either end.
struct GatewayUrl {
  bool tls = false;
  std::string host;
  uint32_t port = 0;
  std::string path;
};

// Splits by position: scheme up to the first ':', then "//", then host and optional port up to the
// next '/', and the rest as path. A scheme other than https means no TLS and default port 80.
// "host:8443/a/b/" after the slashes gives port 8443 and path "a/b".
bool SplitGatewayUrl(const std::string& url, GatewayUrl& out) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos) return false;
  out.tls = platform::EqualsNoCase(url.substr(0, colon + 1), "https:");
  out.port = out.tls ? 443 : 80;
  size_t at = colon + 1;
  if (url.compare(at, 2, "//") != 0) return false;
  at += 2;
  const size_t slash = url.find('/', at);
  std::string authority = url.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
  const size_t portColon = authority.find(':');
  if (portColon != std::string::npos) {
    const std::string digits = authority.substr(portColon + 1);
    authority.resize(portColon);
    char* end = nullptr;
    const long port = std::strtol(digits.c_str(), &end, 10);
    // The whole text after the colon must be a number from 1 to 65535. Anything else, an empty
    // port included, gives 0, which the final return rejects.
    out.port = (!digits.empty() && end != nullptr && *end == '\0' && port >= 1 && port <= 65535)
                   ? static_cast<uint32_t>(port)
                   : 0;
  }
  out.host = authority;
  std::string path = slash == std::string::npos ? std::string() : url.substr(slash);
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  while (!path.empty() && path.back() == '/') path.pop_back();
  out.path = path;
  return !out.host.empty() && out.port != 0;
}

void TraceAndLogError(const char* text) {
  LogSatelliteTraffic(text, 2);
  LogError(text, __LINE__, kSatelliteModule);
}

// The status line's code, or -1 when the line is not one.
int32_t StatusCode(const char* line) {
  // "HTTP/1.1 200 OK" gives 200. Up to four digits are read so that "2000" is seen to be too long
  // and gives -1, not 200; "099" fails the lower limit.
  if (std::strncmp(line, "HTTP/", 5) != 0) return -1;
  const char* space = std::strchr(line, ' ');
  if (space == nullptr) return -1;
  int32_t code = 0;
  int digits = 0;
  for (const char* p = space + 1; *p >= '0' && *p <= '9' && digits < 4; ++p, ++digits) code = code * 10 + (*p - '0');
  return digits == 3 && code >= 100 ? code : -1;
}

// Records the exchange in progress, so that a stop can end it; false once
// the client stops.
bool SetActiveSocket(int socket) {
  // Storing the socket and testing the stop under one lock leaves no gap: either the stop finds
  // the socket and shuts it down, or this returns false and the caller gives up. Storing -1 must
  // come before the socket is closed, or a stop could shut down a descriptor number already used
  // again.
  std::lock_guard<std::mutex> hold(g_queueMutex);
  g_activeSocket = socket;
  return !g_workerStop;
}

}  // namespace

void RefreshSatelliteSettings() {
  Snapshot s;
  // Without settings the snapshot keeps its defaults: no station number and no channel.
  if (ActiveSettings != nullptr) {
    s.ownNumber = platform::FieldText(ActiveSettings->ownStationNumberText, sizeof ActiveSettings->ownStationNumberText);
    s.securityCode = ActiveSettings->securityCode;
    for (int32_t c = 0; c < 4; ++c) {
      if (ActiveSettings->channels[c].mode == kChannelSkyWaveIdp) {
        s.channel = c;
        break;
      }
    }
  }
  s.rtuCount = RtuCount;
  // The copy is built first and locked only for the move, so the worker waits briefly at most.
  std::lock_guard<std::mutex> hold(g_snapshotMutex);
  g_snapshot = std::move(s);
}

// 1 starts, any other value stops. A second start keeps the running worker and sets the timers
// again.
void StartSatelliteLink(uint8_t start) {
  if (start == 1) {
    SatelliteStopFlag.store(0);
    SatelliteLinkState.store(0);
    if (g_stateWindow == nullptr) g_stateWindow = platform::CreateWindowHandle(StateWindowProc);
    {
      std::lock_guard<std::mutex> hold(g_queueMutex);
      if (!g_worker.joinable()) {
        g_workerStop = false;
        g_worker = std::thread(satelliteRestThread);
      }
    }
    // On a repeated start the timers may move from the state window to the main window, so the old
    // ones are ended on the window that holds them.
    if (g_timerWindow != nullptr) {
      KillTimer(g_timerWindow, kSatellitePollTimer);
      KillTimer(g_timerWindow, kSatelliteInfoTimer);
    }
    g_timerWindow = MainWindow != nullptr ? MainWindow : g_stateWindow;
    // The interval is read here only, so a changed setting takes effect at the next start.
    SetTimer(g_timerWindow, kSatellitePollTimer, PollInterval() * 1000, PollSatelliteTimerProc);
    SetTimer(g_timerWindow, kSatelliteInfoTimer, 60000, SatelliteInfoTimerProc);
    g_started = true;
    // Sent at once, because polls need the gateway time from its reply; the information timer
    // alone would first fire after a minute.
    Queue(MakeRequest(kSatelliteInformation), false);
    return;
  }
  if (!g_started) return;
  g_started = false;
  SatelliteStopFlag.store(1);
  SatelliteLinkState.store(0);
  if (g_timerWindow != nullptr) {
    KillTimer(g_timerWindow, kSatellitePollTimer);
    KillTimer(g_timerWindow, kSatelliteInfoTimer);
    g_timerWindow = nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(g_queueMutex);
    g_workerStop = true;
    g_queue.clear();
    // Shutdown, unlike close, wakes a worker blocked on the socket while leaving the descriptor to
    // its owner. A worker still looking up the address has no socket here yet; SetActiveSocket
    // turns it back later.
    if (g_activeSocket >= 0) ::shutdown(g_activeSocket, SHUT_RDWR);  // the running exchange ends now
    g_queueChanged.notify_all();
  }
  // Joined with the mutex free: the worker needs g_queueMutex to finish its request and see the
  // stop.
  if (g_worker.joinable()) g_worker.join();
  std::lock_guard<std::mutex> hold(g_queueMutex);
  g_running = false;
  g_workerStop = false;  // the worker is gone; a later start makes a new one
}

namespace {
// A program that ends without StartSatelliteLink (0) still joins the worker
// before its state goes.
struct StopAtExit {
  // g_stopAtExit is defined after the mutex, queue and thread, so it is destroyed before them. A
  // std::thread destroyed while still joinable would end the program through std::terminate.
  ~StopAtExit() {
    {
      std::lock_guard<std::mutex> hold(g_queueMutex);
      g_workerStop = true;
      if (g_activeSocket >= 0) ::shutdown(g_activeSocket, SHUT_RDWR);
      g_queueChanged.notify_all();
    }
    if (g_worker.joinable()) g_worker.join();
  }
} g_stopAtExit;
}  // namespace

// Copies the destination and bytes into the request, so the caller's buffers may go once this
// returns. A submit waits its turn behind other requests instead of being dropped when the worker
// is busy.
void SubmitSatelliteMessage(const char* destination, const uint8_t* bytes, uint32_t length) {
  if (!g_started) {
    LogSatelliteTraffic("submit dropped: the client is not started", 2);
    return;
  }
  SatelliteRequest request = MakeRequest(kSatelliteSubmit);
  platform::CopyToField(request.destination, sizeof request.destination, destination != nullptr ? destination : "");
  if (bytes != nullptr && length > 0) request.payload.assign(bytes, bytes + length);
  Queue(std::move(request), false);
}

uint8_t GetSatelliteMessageFlag() { return SatelliteMessageFlag.load(); }

// A skipped tick loses no place: the next poll still begins at SatelliteNextStart.
void PollSatelliteTimerProc(HWND, UINT, UINT_PTR, DWORD) { Queue(MakeRequest(kSatellitePoll), true); }
void SatelliteInfoTimerProc(HWND, UINT, UINT_PTR, DWORD) { Queue(MakeRequest(kSatelliteInformation), true); }

// 0 means idle. Two requests waiting and one running give 3.
uint32_t SatelliteRequestsPending() {
  std::lock_guard<std::mutex> hold(g_queueMutex);
  return static_cast<uint32_t>(g_queue.size()) + (g_running ? 1u : 0u);
}

SatelliteReplyHead ReadSatelliteReplyHead(CHttpSocket& socket) {
  SatelliteReplyHead head;
  bool statusLine = true;
  for (int32_t i = 0; i < kMaxHeaderLines; ++i) {
    char line[1024];
    socket.ReadHeaderLine(line, sizeof line, kReadTimeoutSeconds);
    // Limits only the text kept for the log; a line that no longer fits is still parsed below.
    if (head.lines.size() + std::strlen(line) < 2048) head.lines += line;
    if (std::strcmp(line, "\r\n") == 0 || std::strcmp(line, "\n") == 0) {
      // The request carries "Expect: 100-continue", so a 100 reply with its own blank line may
      // come first. Its values are cleared and the next line is read as a status line again.
      if (head.status >= 100 && head.status < 200) {  // an interim reply: the final one follows
        head.status = 0;
        head.bodyLength = 0;
        statusLine = true;
        continue;
      }
      break;
    }
    if (statusLine) {
      statusLine = false;
      const int32_t code = StatusCode(line);
      head.status = code > 0 ? code : 0;
      continue;
    }
    if (strncasecmp(line, "Content-Length:", 15) == 0) {
      const long long length = std::strtoll(line + 15, nullptr, 10);
      head.bodyLength = length > 0 ? length : 0;
    }
  }
  // Tested before the caller allocates the body and narrows the length to 32 bits. A number too
  // big for strtoll comes back as its largest value and is refused here too.
  if (head.bodyLength > kMaxSatelliteReplyBody) {
    head.refused = true;
    head.bodyLength = 0;
    head.status = 0;
  }
  return head;
}

// Returns the HTTP status, 0 when none was read, or -1 when the URL or kind is unusable and no
// socket was opened. Socket exceptions end here, as log lines and link state 2.
int32_t SendSatelliteHttpRequest(const std::u16string* body, const SatelliteRequest& request, const char* query) {
  GatewayUrl url;
  if (!SplitGatewayUrl(Setting("url"), url)) {
    TraceAndLogError("Invalid client URL");
    return -1;
  }
  char line[1200];
  const char* q = query != nullptr ? query : "";
  // "/<path>" before "/JSON/..."; a gateway served at the root has no path
  // segment, so the line never starts "//".
  const std::string base = url.path.empty() ? std::string() : "/" + url.path;
  switch (request.kind) {
    case kSatelliteInformation:
      std::snprintf(line, sizeof line, "GET %s/JSON/%s/%s HTTP/1.1\r\n", base.c_str(), "igws_Information", q);
      break;
    case kSatellitePoll:
      std::snprintf(line, sizeof line, "GET %s/JSON/%s/%s HTTP/1.1\r\n", base.c_str(), "get_return_messages", q);
      break;
    case kSatelliteSubmit:
      std::snprintf(line, sizeof line, "POST %s/JSON/%s/ HTTP/1.1\r\n", base.c_str(), "submit_messages");
      break;
    default:
      return -1;
  }
  // Converted before the head is written, since Content-Length must count UTF-8 bytes, not
  // characters.
  const std::string bodyText = body != nullptr ? platform::U16ToUtf8(*body) : std::string();
  int32_t status = 0;
  int32_t result = -1;
  CHttpSocket socket;
  try {
    CSocketAddress address;
    CBlockingSocket::GetHostByName(&address, url.host.c_str(), static_cast<uint16_t>(url.port));
    socket.Create(SOCK_STREAM);
    // Registered before Connect, so a stop can also cut short a connection attempt. The throw
    // leads to the handler that closes the socket.
    if (!SetActiveSocket(socket)) throw CBlockingSocketException("Stop");
    socket.Connect(address, kSocketTimeoutSeconds);
    const timeval limit{kSocketTimeoutSeconds, 0};
    // Set before AttachSsl, so the limits are already on the socket when TLS begins to use it.
    socket.SetSockOpt(SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    socket.SetSockOpt(SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (url.tls) socket.AttachSsl(0, url.host.c_str());
    char date[32];
    FormatHttpDate(date);
    char head[2048];
    std::snprintf(head, sizeof head,
                  "User-Agent: %s\r\nHost: %s:%u\r\nDate: %s\r\nContent-Type: application/json\r\nAccept: "
                  "*/*\r\nAccept-Language: en-US,en;q=0.8\r\nContent-Length: %zu\r\nExpect: "
                  "100-continue\r\nConnection: keep-alive\r\n\r\n",
                  request.userAgent.c_str(), url.host.c_str(), url.port, date, bodyText.size());
    // Head and body go out together without waiting for the 100 reply, which is why the head
    // reader has to skip one.
    const std::string message = std::string(line) + head + bodyText;
    socket.Write(message.data(), static_cast<int32_t>(message.size()), kSocketTimeoutSeconds);
    LogSatelliteTraffic(message.c_str(), 1);

    const SatelliteReplyHead reply = ReadSatelliteReplyHead(socket);
    status = reply.status;
    const int64_t bodyLength = reply.bodyLength;
    LogSatelliteTraffic(reply.lines.c_str(), 0);
    if (reply.refused) TraceAndLogError("reply body above 1 MB refused");
    bool bodyRead = false;
    // Without a body result stays -1, so an information or poll exchange counts as failed even
    // with status 200.
    if (bodyLength > 0) {
      std::string text(static_cast<size_t>(bodyLength), '\0');
      const int32_t got = socket.ReadResponse(text.data(), static_cast<int32_t>(bodyLength), kReadTimeoutSeconds);
      // Cut to the bytes that arrived, so the parser does not see the zero filling after a short
      // read.
      text.resize(got > 0 ? static_cast<size_t>(got) : 0);
      LogSatelliteTraffic(text.c_str(), 0);
      result = ParseSatelliteReply(text.data(), text.size(), request);
      bodyRead = true;
    }
    if (request.kind == kSatelliteSubmit && bodyRead) {
      char text[64];
      if (result >= 1) {
        std::snprintf(text, sizeof text, "%s %s=%d", kServiceName, "Error", result);
      } else {
        std::snprintf(text, sizeof text, "%s %s", kServiceName, "Sent");
      }
      SystemLogLine(text);
    }
    // A submit's reply does not touch the link state, whatever its result; a socket exception sets
    // it to 2 for any kind of request.
    if (request.kind != kSatelliteSubmit) SetLinkState(status == 200 && result == 0 ? 1 : 2);
    SetActiveSocket(-1);
    socket.Shutdown(SHUT_RDWR);
    socket.Close();
  } catch (const CBlockingSocketException& e) {
    SetActiveSocket(-1);
    char message[160];
    e.GetErrorMessage(message, sizeof message);
    LogSatelliteTraffic(message, 2);
    SystemLogLine(std::string(kServiceName) + " " + message);
    SetLinkState(2);
    // Close may throw as well. An exception leaving the worker's thread function would end the
    // program, so it is swallowed.
    try {
      socket.Close();
    } catch (const CBlockingSocketException&) {
    }
  }
  return status;
}

namespace {

bool IsInteger(const json_value* v) { return v != nullptr && v->type == json_integer; }

// The payload of a message element: the low byte of each integer, 0 for another value.
std::vector<uint8_t> PayloadOf(const json_value* array) {
  // A value that is not an integer becomes 0 rather than being left out, so later bytes keep their
  // positions. 300 is 0x12C and gives 0x2C, 44.
  std::vector<uint8_t> out;
  for (unsigned i = 0; i < array->u.array.length; ++i) {
    const json_value* e = array->u.array.values[i];
    out.push_back(IsInteger(e) ? static_cast<uint8_t>(e->u.integer & 0xFF) : 0);
  }
  return out;
}

// The target must hold 30 bytes, the size of the two global time texts. The spaces are replaced in
// a local copy so that the target receives the finished text.
void StoreTime(char* target, std::string_view text) {
  char copy[256];
  platform::CopyToField(copy, sizeof copy, text);
  PlusForSpaces(copy);
  platform::CopyToField(target, 30, copy);
}

}  // namespace

// Returns the gateway's error number, 0 for success, or -1 when the text is not a JSON object or
// holds no such number. A poll gives 0 for any readable object.
int32_t ParseSatelliteReply(const char* json, size_t length, const SatelliteRequest& request) {
  RequestJson parsed(json, length);
  const json_value* root = parsed.RootObject();
  if (root == nullptr) return -1;
  const auto& members = root->u.object;
  switch (request.kind) {
    case kSatelliteInformation: {
      int32_t result = -1;
      for (unsigned i = 0; i < members.length; ++i) {
        const std::string_view name = members.values[i].name;
        const json_value* v = members.values[i].value;
        if (name == "ErrorID" && IsInteger(v)) result = static_cast<int32_t>(v->u.integer);
        if (name == "UTC" && v->type == json_string) {
          StoreTime(SatelliteGatewayTime, std::string_view(v->u.string.ptr, v->u.string.length));
          break;
        }
      }
      return result;
    }
    case kSatelliteSubmit: {
      int32_t result = -1;
      for (unsigned i = 0; i < members.length; ++i) {
        if (std::string_view(members.values[i].name) == "ErrorID" && IsInteger(members.values[i].value)) {
          result = static_cast<int32_t>(members.values[i].value->u.integer);
          break;
        }
      }
      // The first submission's own ErrorID replaces the one for the whole reply: 0 outside and 5
      // inside gives 5. One is enough, as SatelliteSubmitBody sends a single message.
      const json_value* submissions = ArrayMember(root, "Submissions");
      if (submissions != nullptr && submissions->u.array.length > 0 &&
          submissions->u.array.values[0]->type == json_object) {
        const json_value* first = submissions->u.array.values[0];
        for (unsigned i = 0; i < first->u.object.length; ++i) {
          if (std::string_view(first->u.object.values[i].name) == "ErrorID" &&
              IsInteger(first->u.object.values[i].value)) {
            result = static_cast<int32_t>(first->u.object.values[i].value->u.integer);
            break;
          }
        }
      }
      return result;
    }
    case kSatellitePoll: {
      const std::optional<std::string_view> next = StringMember(root, "NextStartUTC");
      // A missing or empty time leaves the old start in place, so the next poll asks from the same
      // point again.
      if (next.has_value() && !next->empty()) StoreTime(SatelliteNextStart, *next);
      const json_value* messages = ArrayMember(root, "Messages");
      if (messages == nullptr) return 0;
      for (unsigned m = 0; m < messages->u.array.length; ++m) {
        const json_value* message = messages->u.array.values[m];
        if (message->type != json_object) continue;
        const json_value* sin = FindMember(message, "SIN");
        // 128 is also the first number SatelliteSubmitBody writes in its RawPayload; messages with
        // another value are passed over.
        if (!IsInteger(sin) || sin->u.integer != 128) continue;
        const json_value* raw = ArrayMember(message, "RawPayload");
        if (raw == nullptr) continue;
        const std::vector<uint8_t> payload = PayloadOf(raw);
        QueueSatelliteFrame(payload.data(), static_cast<uint32_t>(payload.size()));
      }
      return 0;
    }
    default:
      return -1;
  }
}

// Returns the frame's size, or 0 when nothing was queued. Bytes 2 and 3 hold the station number,
// low byte first: 0x2A, 0x01 gives 42 + 256 = 298. Byte 4 is the message flag, and the data begins
// at byte 5.
uint32_t QueueSatelliteFrame(const uint8_t* payload, uint32_t length) {
  if (payload == nullptr || length < 5) return 0;
  const Snapshot s = TakeSnapshot();
  const uint32_t rtu = payload[2] | (static_cast<uint32_t>(payload[3]) << 8);
  // Both ends of 300 to 316 are refused, even when rtuCount is larger.
  if (rtu < 1 || rtu > static_cast<uint32_t>(s.rtuCount) || (rtu >= 300 && rtu <= 316)) return 0;
  SatelliteMessageFlag.store(payload[4]);
  std::vector<uint8_t> frame;
  // The finished frame takes length + 19 bytes: 24 around the data, less the five payload bytes
  // not copied. The reserve therefore covers it without a reallocation.
  frame.reserve(length + 20);
  frame.insert(frame.end(), {'B', 'E', 'G'});
  char own[4] = {'0', '0', '0', '\0'};
  for (size_t i = 0; i < 3 && i < s.ownNumber.size(); ++i) own[i] = s.ownNumber[i];
  // 0x60 is '0' (0x30) shifted left by one, like the digits that follow, so each address is six
  // shifted digits: three zeros and the number. '5' (0x35) becomes 0x6A.
  for (int i = 0; i < 3; ++i) frame.push_back(0x60);
  for (int i = 0; i < 3; ++i) frame.push_back(static_cast<uint8_t>(own[i] << 1));
  frame.push_back(0x00);
  char digits[8];
  // Three digits with leading zeros: 7 gives "007".
  std::snprintf(digits, sizeof digits, "%03u", rtu % 1000);
  for (int i = 0; i < 3; ++i) frame.push_back(0x60);
  for (int i = 0; i < 3; ++i) frame.push_back(static_cast<uint8_t>(digits[i] << 1));
  frame.push_back(0x01);
  frame.push_back(static_cast<uint8_t>(s.securityCode >> 8));
  frame.push_back(static_cast<uint8_t>(s.securityCode & 0xFF));
  frame.insert(frame.end(), payload + 5, payload + length);
  // The checksum starts after "BEG" and runs to the last data byte, so it must be computed before
  // its own two bytes and "END" are added. It goes out high byte first.
  const uint16_t crc = Crc16(frame.data() + 3, static_cast<uint32_t>(frame.size() - 3));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  frame.push_back(static_cast<uint8_t>(crc & 0xFF));
  frame.insert(frame.end(), {'E', 'N', 'D'});
  if (s.channel < 0) return 0;
  if (!AppendToReceiveRing(static_cast<uint32_t>(s.channel), frame.data(), static_cast<uint32_t>(frame.size()))) {
    return 0;
  }
  return static_cast<uint32_t>(frame.size());
}

std::u16string SatelliteSubmitBody(const std::string& accessId, const std::string& password, const char* destination,
                                   const std::vector<uint8_t>& payload) {
  const auto member = [](const char16_t* key, const std::string& value) {
    // Appended piece by piece (gcc 12 warns falsely of an overlap on a literal + temporary string).
    std::u16string line = u"\"";
    line += key;
    // LogSatelliteTraffic finds the password by this exact spelling, quote, colon, quote without
    // spaces; a change here must be made there too or the password reaches the log.
    line += u"\":\"";
    line += JsonEscape(platform::Cp1252ToU16(value));
    line += u"\",\r\n";
    return line;
  };
  std::u16string body = u"{\r\n";
  body += member(u"access_id", accessId);
  body += member(u"password", password);
  body += u"\"messages\":[{\r\n";
  body += member(u"DestinationID", destination != nullptr ? destination : "");
  body += u"\"UserMessageID\":0,\r\n";
  // The payload follows these two fixed numbers: bytes 1 and 255 give [128,0,1,255], and an empty
  // payload leaves [128,0].
  body += u"\"RawPayload\":[128,0";
  for (const uint8_t b : payload) {
    body += u',';
    body += platform::Cp1252ToU16(std::to_string(b));
  }
  body += u"]\r\n}]\r\n}";
  return body;
}

// Takes the form YYYY-MM-DD+hh:mm:ss, with an optional fraction after a '.' that is ignored. A
// space in place of the '+' is refused, so PlusForSpaces has to run first.
bool ParseSatelliteTime(const char* text, int64_t* seconds) {
  if (text == nullptr) return false;
  char copy[256];
  platform::CopyToField(copy, sizeof copy, text);
  static constexpr char kSeparators[] = {'-', '-', '+', ':', ':', '\0'};
  long fields[6] = {};
  const char* p = copy;
  for (int i = 0; i < 6; ++i) {
    char* end = nullptr;
    // strtol by itself would accept leading spaces and signs; the digit test shuts them out, so no
    // field can be negative.
    if (*p < '0' || *p > '9') return false;
    fields[i] = std::strtol(p, &end, 10);
    if (i < 5) {
      if (*end != kSeparators[i]) return false;
      p = end + 1;
    } else if (*end != '\0' && *end != '.') {
      return false;
    }
  }
  // Days are checked against 31 whatever the month, and second 60 is let through.
  if (fields[1] < 1 || fields[1] > 12 || fields[2] < 1 || fields[2] > 31 || fields[3] > 23 || fields[4] > 59 ||
      fields[5] > 60) {
    return false;
  }
  SYSTEMTIME st{};
  st.wYear = static_cast<uint16_t>(fields[0]);
  st.wMonth = static_cast<uint16_t>(fields[1]);
  st.wDay = static_cast<uint16_t>(fields[2]);
  st.wHour = static_cast<uint16_t>(fields[3]);
  st.wMinute = static_cast<uint16_t>(fields[4]);
  st.wSecond = static_cast<uint16_t>(fields[5]);
  if (seconds != nullptr) *seconds = platform::UnixFromSystemTime(st);
  return true;
}

// Keeps nextStart while it lies at most 2 hours (7200 s) ahead of the gateway's clock and at most
// 48 hours (172800 s) behind. A start 3 hours ahead, 10800 s, is replaced by the gateway time.
// False means the gateway time cannot be read, and nextStart is untouched.
bool CheckSatelliteStartTime(char* nextStart, const char* gatewayTime) {
  int64_t gateway = 0;
  if (!ParseSatelliteTime(gatewayTime, &gateway)) return false;
  int64_t next = 0;
  if (!ParseSatelliteTime(nextStart, &next) || next - gateway > 7200 || gateway - next > 172800) {
    platform::CopyToField(nextStart, 30, gatewayTime);
  }
  return true;
}

void PlusForSpaces(char* text) {
  if (text == nullptr) return;
  // Looks at 255 characters at most, which fits the 256-byte copy StoreTime passes in.
  for (size_t i = 0; i < 255 && text[i] != '\0'; ++i) {
    if (text[i] == ' ') text[i] = '+';
  }
}

void LogSatelliteTraffic(const char* text, int32_t kind) {
  const std::string mode = Setting("loggingMode", "0");
  // Mode 2 writes everything, mode 1 only errors (kind 2), and any other value nothing.
  if (!(mode == "2" || (mode == "1" && kind == 2))) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  char name[32];
  // One file a day, named by month, day and two-digit year. The remainders keep each number to two
  // digits, so the name has a fixed length.
  std::snprintf(name, sizeof name, "idp_%02u%02u%02u.log", now.wMonth % 100u, now.wDay % 100u,
                (now.wYear - 2000u) % 100u);
  const char* tag = kind == 0 ? " RX" : kind == 1 ? " TX" : kind == 2 ? " ERROR" : "";
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "[%02u:%02u:%02u%s] ", now.wHour % 100u, now.wMinute % 100u,
                now.wSecond % 100u, tag);
  // The password travels in two forms, as a query value in GET lines and as a JSON string in
  // submit bodies, so both are masked before the text is written.
  std::string masked = MaskTrafficValue(text != nullptr ? text : "", "password=", kQueryValueEnd);
  masked = MaskTrafficValue(masked, "\"password\":\"", kJsonStringEnd);
  AppendTrafficLog(name, prefix + masked + "\r\n");
}
