#include "station/api/rest_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/api/activation_requests.h"
#include "station/api/api_document.h"
#include "station/api/buffer_pool.h"
#include "station/api/document_buffer.h"
#include "station/api/api_envelope.h"
#include "station/api/api_state.h"
#include "station/api/config_documents.h"
#include "station/api/api_text.h"
#include "station/api/rest_module.h"
#include "station/api/rtu_documents.h"
#include "station/api/schemas/schemas.h"
#include "station/api/status_documents.h"
#include "station/core/main_window_controls.h"
#include "station/core/stored_secrets.h"
#include "station/api/http_date.h"
#include "station/ssl/ssl_socket.h"

namespace {

constexpr int32_t kLineTimeoutS = 10;
constexpr int32_t kSocketTimeoutMs = 15'000;
constexpr uint64_t kRequestDeadlineMs = 30'000;
constexpr size_t kReplyUnits = kApiDocumentBytes / 2;
constexpr int kMaxHeadLines = 51;
constexpr int32_t kDefaultConnections = 16;
constexpr int32_t kMaxConnections = 256;

#define REST_LOG(text, level) WriteRestLog((text), (level), __LINE__, __FILE_NAME__)

void LogException(const CBlockingSocketException& e) {
  char text[160];
  e.GetErrorMessage(text, sizeof text);
  REST_LOG(text, kRestLogError);
}

std::string RestIni(const char* key, const char* def, size_t size = 256) {
  std::string value(size, '\0');
  const uint32_t n = platform::GetIniString("rest", key, def, value.data(), static_cast<uint32_t>(size),
                                            MainIniPath().c_str());
  value.resize(n);
  return value;
}

// ---- the client table ----

uint32_t g_clients[kApiClientSlots] = {};

// ---- the server ----

constexpr int32_t kDefaultPerAddress = 8;
// Connections whose request is still arriving, of all addresses together.
constexpr size_t kMaxArriving = 128;
// What the accept thread reads of one request at the most: more than any
// head the workers read (52 lines of at most 1,000 bytes).
constexpr size_t kArrivingBytes = 64 * 1024;
constexpr int kAcceptsPerRound = 64;
constexpr uint64_t kRefusalLogMs = 60'000;
constexpr size_t kMaxRefusalAddresses = 4096;

// A connection between accept and close. The socket is shut down (never
// closed) by other threads, under g_server.mutex, while it is registered.
struct Connection {
  CHttpSocket socket;
  CSocketAddress peer;
  uint64_t deadline = 0;  // tick count; 0 once the request has arrived
  // With the accept thread until its head has arrived (under g_server.mutex).
  bool arriving = true;
  // The accept thread's part: the TLS session until the socket takes it over,
  // what the socket is waited on for, and what has come so far (the head,
  // perhaps the start of the body).
  std::unique_ptr<SSL_SOCKET> tls;
  bool tlsEstablished = false;
  short waitFor = POLLIN;
  std::string received;
  size_t lineStart = 0;  // where the last line of received begins
};

struct Server {
  std::mutex mutex;
  std::condition_variable wake;  // workers: a connection queued or stopping
  std::condition_variable reaperWake;
  std::deque<std::unique_ptr<Connection>> queue;
  std::vector<Connection*> active;  // registered: arriving, queued or being served
  std::unordered_map<uint32_t, uint32_t> perAddress;  // registered connections of each address
  std::vector<std::thread> workers;
  std::thread acceptor;
  std::thread reaper;
  size_t queueLimit = 0;
  uint32_t perAddressLimit = kDefaultPerAddress;
  std::atomic<bool> stopping{false};
  bool running = false;
  CBlockingSocket listener;
  std::atomic<uint16_t> port{0};
  std::string serverName;  // the Server: header
};

// Never destroyed: threads still running at exit must not meet a destroyed state.
Server& g_server = *new Server;
AuthBackoff g_backoff;
std::mutex g_hookMutex;
RestCallHook g_hook;

// Connections closed unserved ("<address> Closed: <why>"), logged at most
// once a minute per address, with the count of those left out since.
class RefusalLog {
 public:
  void Refused(const CSocketAddress& peer, const char* why) {
    const uint64_t now = GetTickCount64();
    uint32_t unlogged = 0;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (entries_.size() >= kMaxRefusalAddresses && entries_.find(peer.IPAddr()) == entries_.end()) {
        for (auto it = entries_.begin(); it != entries_.end();)
          it = now - it->second.logged >= kRefusalLogMs ? entries_.erase(it) : std::next(it);
        if (entries_.size() >= kMaxRefusalAddresses) entries_.clear();
      }
      auto [it, fresh] = entries_.try_emplace(peer.IPAddr());
      Entry& e = it->second;
      if (!fresh && now - e.logged < kRefusalLogMs) {
        ++e.unlogged;
        return;
      }
      unlogged = std::exchange(e.unlogged, 0);
      e.logged = now;
    }
    char text[160];
    if (unlogged == 0) {
      std::snprintf(text, sizeof text, "%s Closed: %s", peer.DottedDecimal(), why);
    } else {
      std::snprintf(text, sizeof text, "%s Closed: %s (%u more closed unserved since the last entry)",
                    peer.DottedDecimal(), why, unlogged);
    }
    REST_LOG(text, kRestLogError);
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    entries_.clear();
  }

 private:
  struct Entry {
    uint64_t logged = 0;
    uint32_t unlogged = 0;
  };
  std::mutex mutex_;
  std::unordered_map<uint32_t, Entry> entries_;
};
RefusalLog& g_refusals = *new RefusalLog;  // never destroyed, as g_server

// Under g_server.mutex.
void Register(Connection* c) {
  g_server.active.push_back(c);
  ++g_server.perAddress[c->peer.IPAddr()];
}

void Unregister(Connection* c) {
  std::lock_guard<std::mutex> hold(g_server.mutex);
  auto& a = g_server.active;
  const auto was = a.size();
  a.erase(std::remove(a.begin(), a.end(), c), a.end());
  if (a.size() == was) return;
  auto it = g_server.perAddress.find(c->peer.IPAddr());
  if (it != g_server.perAddress.end() && --it->second == 0) g_server.perAddress.erase(it);
}

// The request has arrived: no deadline from here on (the reply has its own time-outs).
thread_local Connection* t_connection = nullptr;
void RequestArrived() {
  if (t_connection == nullptr) return;
  std::lock_guard<std::mutex> hold(g_server.mutex);
  t_connection->deadline = 0;
}

void CloseQuietly(CBlockingSocket& socket) {
  try {
    socket.Close();
  } catch (const CBlockingSocketException& e) {
    LogException(e);
  }
}

void LogClosed(const CSocketAddress& peer) {
  char text[64];
  std::snprintf(text, sizeof text, "%s Closed", peer.DottedDecimal());
  REST_LOG(text, kRestLogInfo);
}

// Bytes of the request the server did not read (head lines past the 51st, a
// second request) that have already arrived: read and dropped before the
// close, so that the close is an orderly one and not a reset that could cost
// the client its reply. Nothing waits for more.
void DropPendingInput(CBlockingSocket& socket) {
  if (!socket.IsOpen()) return;
  char piece[4096];
  for (int i = 0; i < 256; ++i) {
    const ssize_t n = ::recv(socket, piece, sizeof piece, MSG_DONTWAIT);
    if (n <= 0) break;
  }
}

// The workers' connections whose request has not arrived in time are shut
// down (the accept thread ends its own).
void Reaper() {
  std::unique_lock<std::mutex> hold(g_server.mutex);
  while (!g_server.stopping) {
    const uint64_t now = GetTickCount64();
    for (Connection* c : g_server.active) {
      if (!c->arriving && c->deadline != 0 && now >= c->deadline) {
        c->deadline = 0;
        ::shutdown(c->socket, SHUT_RDWR);  // its reads fail at once
      }
    }
    g_server.reaperWake.wait_for(hold, std::chrono::milliseconds(100));
  }
}

void ServeConnection(Connection& c);

void Worker() {
  for (;;) {
    std::unique_ptr<Connection> c;
    {
      std::unique_lock<std::mutex> hold(g_server.mutex);
      g_server.wake.wait(hold, [] { return g_server.stopping || !g_server.queue.empty(); });
      if (g_server.queue.empty()) return;
      c = std::move(g_server.queue.front());
      g_server.queue.pop_front();
    }
    if (!g_server.stopping) {
      t_connection = c.get();
      ServeConnection(*c);
      t_connection = nullptr;
    }
    Unregister(c.get());
    DropPendingInput(c->socket);
    CloseQuietly(c->socket);
  }
}

// ---- the accept thread ----
//
// It accepts the connections and reads each one's request head, after its
// TLS handshake when TLS is on, without ever waiting on one connection:
// every socket is non-blocking and one poll watches them all. Only a
// connection whose head has arrived (or that ended before it did) goes to
// the workers, so that a client that sends nothing holds no worker.

bool HeadComplete(std::string_view bytes);

enum class Progress { kWaiting, kArrived, kDropped };

// Reads what has come of the connection's request, without waiting.
Progress ReadArriving(Connection& c) {
  if (c.tls != nullptr && !c.tlsEstablished) {
    const int32_t step = c.tls->ServerHandshakeStep();
    if (step == SSL_SOCKET::kWantRead || step == SSL_SOCKET::kWantWrite) {
      c.waitFor = step == SSL_SOCKET::kWantRead ? POLLIN : POLLOUT;
      return Progress::kWaiting;
    }
    if (step != 0) {
      REST_LOG("SSL ServerInit error", kRestLogError);
      LogClosed(c.peer);
      return Progress::kDropped;
    }
    c.tlsEstablished = true;
  }
  char piece[16384];
  while (c.received.size() < kArrivingBytes) {
    const size_t room = std::min(sizeof piece, kArrivingBytes - c.received.size());
    ssize_t n;
    if (c.tls != nullptr) {
      n = c.tls->ReceiveNow(piece, static_cast<int32_t>(room));
      if (n == SSL_SOCKET::kWantRead || n == SSL_SOCKET::kWantWrite) {
        c.waitFor = n == SSL_SOCKET::kWantRead ? POLLIN : POLLOUT;
        return Progress::kWaiting;
      }
    } else {
      n = ::recv(c.socket, piece, room, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        c.waitFor = POLLIN;
        return Progress::kWaiting;
      }
    }
    if (n <= 0) return Progress::kArrived;  // closed or failed: the worker reports what came
    const size_t lf = std::string_view(piece, static_cast<size_t>(n)).rfind('\n');
    if (lf != std::string_view::npos) c.lineStart = c.received.size() + lf + 1;
    c.received.append(piece, static_cast<size_t>(n));
    // The head is looked at only when a line has ended or one has grown too long.
    const bool lookAgain = lf != std::string_view::npos ||
                           c.received.size() - c.lineStart >= static_cast<size_t>(CHttpSocket::kReadBufferSize);
    if (lookAgain && HeadComplete(c.received)) return Progress::kArrived;
  }
  return Progress::kArrived;  // more than a head can hold: the worker reports what is wrong with it
}

// Closes a connection of the accept thread; c becomes null.
void Drop(std::unique_ptr<Connection>& c) {
  c->tls.reset();
  Unregister(c.get());
  CloseQuietly(c->socket);
  c.reset();
}

// Hands a connection whose head has arrived to the workers, its socket
// blocking again and holding its TLS session; c becomes null. False when
// the queue is full.
bool Queue(std::unique_ptr<Connection>& c) {
  std::unique_lock<std::mutex> hold(g_server.mutex);
  if (g_server.queue.size() >= g_server.queueLimit) return false;  // only this thread adds to it
  hold.unlock();
  const int flags = ::fcntl(c->socket, F_GETFL);
  if (flags >= 0) ::fcntl(c->socket, F_SETFL, flags & ~O_NONBLOCK);
  if (c->tls != nullptr) c->socket.AttachSsl(std::move(c->tls), 1);
  hold.lock();
  c->arriving = false;
  g_server.queue.push_back(std::move(c));
  hold.unlock();
  g_server.wake.notify_one();
  return true;
}

// Reads what has come of c's request and moves the connection on: it stays
// with this thread, goes to the workers or is closed (c then null).
void Advance(std::unique_ptr<Connection>& c) {
  switch (ReadArriving(*c)) {
    case Progress::kWaiting:
      return;
    case Progress::kDropped:
      Drop(c);
      return;
    case Progress::kArrived:
      if (!Queue(c)) {
        g_refusals.Refused(c->peer, "server busy");
        Drop(c);
      }
      return;
  }
}

// Accepts the connections the listening socket holds, each read at once (its
// request may be there already). False when accepting failed and should
// rest a moment (no descriptors left, for instance).
bool AcceptWaiting(std::vector<std::unique_ptr<Connection>>& arriving) {
  for (int i = 0; i < kAcceptsPerRound; ++i) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const int fd = ::accept4(g_server.listener, reinterpret_cast<sockaddr*>(&from), &length,
                             SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK || g_server.stopping) return true;
      const int error = errno;
      static uint64_t logged = 0;  // a failure is logged at most once a minute (only this thread runs here)
      const uint64_t now = GetTickCount64();
      if (logged == 0 || now - logged >= kRefusalLogMs) {
        logged = now;
        char text[64];
        std::snprintf(text, sizeof text, "Accept error #%d", static_cast<int>(WinsockErrorFromErrno(error)));
        REST_LOG(text, kRestLogError);
      }
      return false;
    }
    auto c = std::make_unique<Connection>();
    c->socket.Attach(fd);
    c->peer = CSocketAddress(*reinterpret_cast<const sockaddr*>(&from));
    const char* refusal = nullptr;
    {
      std::lock_guard<std::mutex> hold(g_server.mutex);
      const auto mine = g_server.perAddress.find(c->peer.IPAddr());
      if (g_server.stopping) {
        refusal = "";
      } else if (mine != g_server.perAddress.end() && mine->second >= g_server.perAddressLimit) {
        refusal = "too many connections from the address";
      } else if (arriving.size() >= kMaxArriving || g_server.queue.size() >= g_server.queueLimit) {
        refusal = "server busy";
      } else {
        c->deadline = GetTickCount64() + kRequestDeadlineMs;
        Register(c.get());
      }
    }
    if (refusal != nullptr) {
      if (*refusal != '\0') g_refusals.Refused(c->peer, refusal);
      CloseQuietly(c->socket);
      continue;
    }
    if (RestIni("ssl", "disabled") == "enabled") {
      c->tls = std::make_unique<SSL_SOCKET>(fd, 1, 0);
      if (c->tls->ServerInit(1) != 0) {
        REST_LOG("SSL ServerInit error", kRestLogError);
        LogClosed(c->peer);
        Drop(c);
        continue;
      }
    }
    Advance(c);
    if (c != nullptr) arriving.push_back(std::move(c));
  }
  return true;
}

void Acceptor() {
  std::vector<std::unique_ptr<Connection>> arriving;
  std::vector<pollfd> polled;
  auto acceptFrom = std::chrono::steady_clock::time_point{};
  while (!g_server.stopping) {
    const bool accepting = std::chrono::steady_clock::now() >= acceptFrom;
    polled.clear();
    polled.push_back(pollfd{accepting ? static_cast<int>(g_server.listener) : -1, POLLIN, 0});
    for (const auto& c : arriving) polled.push_back(pollfd{c->socket, c->waitFor, 0});
    const int ready = ::poll(polled.data(), polled.size(), 100);
    if (g_server.stopping) break;
    // What has come of the requests first, then new connections: a request
    // that has arrived is queued before a later connection is judged by the
    // queue's length.
    for (size_t i = 0; ready > 0 && i < arriving.size(); ++i)
      if (polled[i + 1].revents != 0) Advance(arriving[i]);
    const uint64_t now = GetTickCount64();
    for (auto& c : arriving) {
      if (c != nullptr && now >= c->deadline) {
        g_refusals.Refused(c->peer, "request not in time");
        Drop(c);
      }
    }
    std::erase_if(arriving, [](const std::unique_ptr<Connection>& c) { return c == nullptr; });
    if (accepting && ready > 0 && polled[0].revents != 0 && !AcceptWaiting(arriving))
      acceptFrom = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  }
  for (auto& c : arriving) Drop(c);
}

// ---- one request ----

bool StartsWithNoCase(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word)
    if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*word))) return false;
  return true;
}

// The lines of bytes already received, given as CHttpSocket::ReadHeaderLine
// gives them from its 1,000-byte read buffer: each through its LF, cut to
// size - 1 characters; a line must end within 1,000 bytes.
class ReceivedLines {
 public:
  explicit ReceivedLines(std::string_view bytes) : bytes_(bytes) {}
  // False when no whole line is there: too short (more may come) or too long.
  bool Next(char* buffer, int32_t size) {
    const size_t window = std::min(bytes_.size() - at_, static_cast<size_t>(CHttpSocket::kReadBufferSize));
    const auto* lf = static_cast<const char*>(std::memchr(bytes_.data() + at_, '\n', window));
    if (lf == nullptr) {
      overlong_ = window == static_cast<size_t>(CHttpSocket::kReadBufferSize);
      return false;
    }
    const size_t length = static_cast<size_t>(lf - (bytes_.data() + at_)) + 1;
    const size_t given = std::min(length, static_cast<size_t>(size - 1));
    std::memcpy(buffer, bytes_.data() + at_, given);
    buffer[given] = '\0';
    at_ += length;
    return true;
  }
  bool Overlong() const { return overlong_; }
  size_t Used() const { return at_; }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
  bool overlong_ = false;
};

class SocketLines {
 public:
  explicit SocketLines(CHttpSocket& socket) : socket_(socket) {}
  bool Next(char* buffer, int32_t size) {
    socket_.ReadHeaderLine(buffer, size, kLineTimeoutS);
    return true;
  }

 private:
  CHttpSocket& socket_;
};

constexpr int32_t kHeadCut = -1;  // ParseHead: a line of the head was not there

// The request line and the head, read from lines (logged when log is set):
// 0, the error status to answer (see ReadRestRequestHead), or kHeadCut.
template <typename Lines>
int32_t ParseHead(Lines& lines, RestRequest& request, bool log) {
  char line[2048];
  if (!lines.Next(line, sizeof line)) return kHeadCut;
  if (log) REST_LOG(line, kRestLogRx);
  request.name.assign(line, std::strcspn(line, "\r\n"));
  char copy[2048];
  std::memcpy(copy, line, sizeof copy);
  char* method = nullptr;
  char* path = nullptr;
  request.headRead = false;
  if (ParseRequestLine(copy, &method, &path) == 0) return 400;
  request.path = path;
  if (StartsWithNoCase(method, "GET")) {
    request.method = RestMethod::kGet;
  } else if (StartsWithNoCase(method, "POST")) {
    request.method = RestMethod::kPost;
  } else if (platform::EqualsNoCase(method, "PUT")) {
    request.method = RestMethod::kPut;
  } else {
    return 400;
  }
  bool badLength = false;
  request.headRead = true;
  for (int i = 0; i < kMaxHeadLines; ++i) {
    char head[1024];
    if (!lines.Next(head, sizeof head)) return kHeadCut;
    if (FindNoCase(head, "Authorization:") != nullptr) {
      request.authorization.assign(head, std::min<size_t>(std::strlen(head), 255));
      request.hasAuthorization = true;
    } else {
      if (log) REST_LOG(head, kRestLogRx);
      if (request.method != RestMethod::kGet && FindNoCase(head, "Content-Length: ") != nullptr) {
        const char* value = std::strchr(head, ' ');
        std::string_view text(value + 1, std::strcspn(value + 1, "\r\n"));
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        bool negative = !text.empty() && text.front() == '-';
        if (negative || (!text.empty() && text.front() == '+')) text.remove_prefix(1);
        int64_t length = 0;
        for (char c : text) {
          if (c < '0' || c > '9') break;
          if (length <= kRestMaxBody) length = length * 10 + (c - '0');
        }
        request.contentLength = negative ? -length : length;
        badLength = request.contentLength < 0 || request.contentLength > kRestMaxBody;
      }
    }
    if (std::strcmp(head, "\r\n") == 0) break;
  }
  return badLength ? 400 : 0;
}

// Whether bytes hold a whole head as the workers read it, or a line too
// long for it (the head has then come as far as it can).
bool HeadComplete(std::string_view bytes) {
  ReceivedLines lines(bytes);
  RestRequest scratch;
  return ParseHead(lines, scratch, false) != kHeadCut || lines.Overlong();
}

// The Content-Length bytes of the body: those of early first, then the
// socket's (the buffer grows as they arrive). 0, or 400 when the peer ended
// the body early.
int32_t ReadBody(CHttpSocket& socket, std::string_view early, RestRequest& request) {
  request.body.clear();
  if (request.contentLength <= 0) return 0;
  const auto length = static_cast<size_t>(request.contentLength);
  request.body.assign(early.substr(0, length));
  char piece[16384];
  while (request.body.size() < length) {
    const auto want = static_cast<int32_t>(std::min(length - request.body.size(), sizeof piece));
    const int32_t n = socket.ReadResponse(piece, want, kLineTimeoutS);
    if (n <= 0) break;
    request.body.append(piece, static_cast<size_t>(n));
    if (n < want) break;
  }
  REST_LOG(request.body.c_str(), kRestLogRx);
  return request.body.size() == length ? 0 : 400;
}

// Waits before a delayed 401 (under the fake clock of tests, Sleep advances
// it); a stop ends the wait.
void WaitUnlessStopping(uint32_t ms) {
  while (ms > 0 && !g_server.stopping) {
    const uint32_t step = std::min<uint32_t>(ms, 100);
    Sleep(step);
    ms -= step;
  }
}

const char* const kGetResources[] = {"system", "hotkeys", "activationtemplates", "systemlog", "voice", "rtu",
                                     "systemalarm", "delta", "lastactivation", "lastactivationrtu", "ping",
                                     "alertassist"};
const char* const kPostResources[] = {"activateHotkey", "activate", "activateTemplate"};
const char* const kPutResources[] = {"poll", "rtus", "activationtemplate", "hotkey", "messagetemplates", "config_rtu"};

template <size_t N>
const char* FindResource(const char* const (&table)[N], std::string_view name) {
  for (const char* entry : table)
    if (platform::EqualsNoCase(name, entry)) return entry;
  return nullptr;
}

// An error document in place of one an append was refused for.
void FailRefused(char16_t* buffer, const RestCall& call) {
  ApiDocument doc(buffer);
  const std::string name = std::string(call.method == RestMethod::kGet ? "get " : call.method == RestMethod::kPost ? "post " : "put ") + call.resource;
  BuildErrorReply(doc, name.c_str(), 1001);
  REST_LOG(("reply too large: " + name).c_str(), kRestLogError);
}

// RTU documents (GET rtu, PUT rtus) built at once: one fewer than the
// processors this process may run on, so that one is left for the UI thread
// (at least one, at most four). A document of hundreds of
// RTUs is milliseconds of processor time; more of them at once than that only
// share the processors and the record and settings locks more thinly, and
// leave the UI thread's timers waiting behind them. The other workers wait
// here; every other request (activations and polls among them) passes by.
class BuildGate {
 public:
  BuildGate() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
    free_ = std::clamp(cpus - 1, 1, 4);
  }
  // First come, first served: a place that comes free passes straight to the
  // worker that has waited longest, so that no later one passes it by and the
  // waits under load stay near their mean; only that worker is woken.
  void Enter() {
    std::unique_lock<std::mutex> hold(mutex_);
    if (free_ > 0 && waiting_.empty()) {
      --free_;
      return;
    }
    Waiter self;
    waiting_.push_back(&self);
    self.turn.wait(hold, [&] { return self.granted; });
  }
  void Leave() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (waiting_.empty()) {
      ++free_;
      return;
    }
    Waiter* next = waiting_.front();
    waiting_.pop_front();
    next->granted = true;
    next->turn.notify_one();  // under the lock: the waiter's state lives on its stack
  }

 private:
  struct Waiter {
    std::condition_variable turn;
    bool granted = false;
  };
  std::mutex mutex_;
  std::deque<Waiter*> waiting_;
  int free_ = 1;
};
BuildGate& g_buildGate = *new BuildGate;  // never destroyed: workers may outlive exit

class GateHold {
 public:
  explicit GateHold(bool gated) : gated_(gated) {
    if (gated_) g_buildGate.Enter();
  }
  ~GateHold() {
    if (gated_) g_buildGate.Leave();
  }
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;

 private:
  const bool gated_;
};

int32_t ServeCall(const RestCall& call, char16_t* buffer) {
  bool refused = false;
  int32_t result;
  {
    const GateHold gate(!call.schema && (call.resource == "rtu" || call.resource == "rtus"));
    std::unique_lock<std::mutex> hold(g_hookMutex);
    if (g_hook) {
      RestCallHook hook = g_hook;
      hold.unlock();
      result = hook(call, buffer, &refused);
    } else {
      hold.unlock();
      result = CallRestBuilder(call, buffer, &refused);
    }
  }
  if (refused) {
    FailRefused(buffer, call);
    return -1;  // answered with 400 below
  }
  return result;
}

// A reply buffer, used for one reply after another by whichever worker takes
// it from the pool.
using ReplyBuffer = DocumentBuffer;

// Never destroyed: workers may still reply while the process exits.
BufferPool<ReplyBuffer>& g_replyBuffers = *new BufferPool<ReplyBuffer>(4);
BufferPool<std::string>& g_replyBytes = *new BufferPool<std::string>(4);

// A reply buffer for one reply, empty; released (trimmed) and given back when the holder goes.
class ReplyHold {
 public:
  ReplyHold() : buffer_(g_replyBuffers), data_(buffer_->Take()) {
    if (data_ == nullptr) REST_LOG("calloc error", kRestLogError);
  }
  ~ReplyHold() {
    if (data_ != nullptr) buffer_->Release(platform::U16Length(data_, kReplyUnits));
  }
  ReplyHold(const ReplyHold&) = delete;
  ReplyHold& operator=(const ReplyHold&) = delete;
  char16_t* get() const { return data_; }
  bool operator==(std::nullptr_t) const { return data_ == nullptr; }

 private:
  PooledBuffer<ReplyBuffer> buffer_;
  char16_t* data_;
};

// A builder that gave up before ending its document (result not 200): the
// client gets an error reply instead of a cut document.
void FinishFailedDocument(char16_t* buffer, const std::string& requestName) {
  const size_t n = platform::U16Length(buffer, kReplyUnits);
  if (n > 0 && buffer[n - 1] == u'}') return;
  ApiDocument doc(buffer);
  BuildErrorReply(doc, requestName.c_str(), 400);
}

void ServeGet(CHttpSocket& socket, const RestRequest& request, const std::string& resource, bool schema,
              const CSocketAddress& peer) {
  RestCall call;
  call.method = RestMethod::kGet;
  call.resource = resource;
  call.schema = schema;
  call.slot = GetApiClientSlot(peer.IPAddr());
  call.source = peer.DottedDecimal();
  auto event = std::make_unique<PushEvent>();
  std::memset(event.get(), 0, sizeof(PushEvent));
  event->number = 0xFFFFFFFFu;
  event->action = 6;
  if (resource == "hotkeys" || resource == "activationtemplates") {
    event->number = 0;
    event->firstRecord = 0xFFFFFFFFu;
  } else if (resource == "alertassist") {
    event->number = 0;
    if (schema) return;  // no schema: no reply, the connection is closed
  }
  call.event = event.get();
  ReplyHold buffer;
  if (buffer == nullptr) return;
  int32_t status = ServeCall(call, buffer.get());
  if (status == -1) {
    status = 400;
  } else if (schema || resource == "ping") {
    status = 200;
  } else if (status != 200) {
    FinishFailedDocument(buffer.get(), request.name);
  }
  SendRestReply(socket, buffer.get(), status);
}

void ServePost(CHttpSocket& socket, const RestRequest& request, const std::string& resource, bool schema,
               const CSocketAddress& peer) {
  RestCall call;
  call.method = RestMethod::kPost;
  call.resource = resource;
  call.schema = schema;
  call.body = request.body.c_str();
  call.source = peer.DottedDecimal();
  ReplyHold buffer;
  if (buffer == nullptr) return;
  const int32_t result = ServeCall(call, buffer.get());
  SendRestReply(socket, buffer.get(), schema && result != -1 ? 200 : result == 0 ? 200 : 400);
}

void ServePut(CHttpSocket& socket, const RestRequest& request, const std::string& resource,
              const CSocketAddress& peer) {
  RestCall call;
  call.method = RestMethod::kPut;
  call.resource = resource;
  call.body = request.body.c_str();
  call.source = peer.DottedDecimal();
  std::string decoded;
  auto event = std::make_unique<PushEvent>();
  std::memset(event.get(), 0, sizeof(PushEvent));
  const bool form = resource == "poll" || resource == "rtus" || resource == "activationtemplate" || resource == "hotkey";
  if (form) {
    decoded.assign(request.body.size() + 1, '\0');
    DecodeFormText(request.body.c_str(), decoded.data());  // a malformed escape ends the text there
    decoded.resize(std::strlen(decoded.c_str()));
    call.decoded = decoded.c_str();
  }
  if (resource == "activationtemplate" || resource == "hotkey") {
    int64_t n = 1;
    const size_t eq = decoded.find('=');
    if (eq != std::string::npos) {
      const size_t comma = decoded.find(',', eq + 1);
      n = platform::ParseInt(std::string_view(decoded).substr(eq + 1, comma == std::string::npos ? std::string::npos : comma - eq - 1));
    }
    const auto number = static_cast<uint32_t>(n);
    event->number = number;
    event->firstRecord = number - 1;
    event->endRecord = number;
    event->action = 6;
  }
  call.event = event.get();
  ReplyHold buffer;
  if (buffer == nullptr) return;
  const int32_t result = ServeCall(call, buffer.get());
  int32_t status;
  if (result == -1) {
    status = 400;
  } else if (resource == "rtus") {
    status = result == 200 ? 200 : 400;
  } else if (resource == "activationtemplate" || resource == "hotkey") {
    status = result;
  } else {
    status = result == 0 ? 200 : 400;
  }
  if (status != 200 && (resource == "rtus" || resource == "activationtemplate" || resource == "hotkey"))
    FinishFailedDocument(buffer.get(), request.name);
  SendRestReply(socket, buffer.get(), status);
}

// Appends text as UTF-8 (as platform::U16ToUtf8 writes it): runs of ASCII
// are copied as they are, the rest is converted run by run, so that a
// surrogate pair is never split.
void AppendUtf8(std::string& out, std::u16string_view text) {
  out.reserve(out.size() + text.size() + text.size() / 8);
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && text[j] < 0x80) ++j;
    if (j > i) {
      const size_t was = out.size();
      out.resize(was + (j - i));
      char* to = out.data() + was;
      for (size_t k = i; k < j; ++k) *to++ = static_cast<char>(text[k]);
      i = j;
    }
    while (j < text.size() && text[j] >= 0x80) ++j;
    if (j > i) {
      out += platform::U16ToUtf8(text.substr(i, j - i));
      i = j;
    }
  }
}

std::string CutName(const std::string& name) { return name.substr(0, 255); }

}  // namespace

// ---- the interface ----

int32_t ParseRequestLine(char* line, char** method, char** path) {
  *method = line;
  char* blank = std::strchr(line, ' ');
  if (blank == nullptr) return 0;
  *blank = '\0';
  *path = blank + 1;
  blank = std::strchr(*path, ' ');
  if (blank == nullptr) return 0;
  *blank = '\0';
  return 1;
}

uint32_t GetApiClientSlot(uint32_t address) {
  platform::CriticalSectionLock lock(RestLock);
  for (uint32_t i = 0; i < kApiClientSlots; ++i) {
    if (g_clients[i] == address) return i;
    if (g_clients[i] == 0) {
      g_clients[i] = address;
      return i;
    }
  }
  // Full: the oldest client leaves; the others keep their read flags as they move down.
  for (uint32_t i = 0; i + 1 < kApiClientSlots; ++i) {
    g_clients[i] = g_clients[i + 1];
    MoveGroupReadFlags(i + 1, i);
  }
  g_clients[kApiClientSlots - 1] = address;
  ClearGroupReadFlags(kApiClientSlots - 1);
  return kApiClientSlots - 1;
}

void ClearApiClientTable() {
  platform::CriticalSectionLock lock(RestLock);
  std::memset(g_clients, 0, sizeof g_clients);
}

void SendRestReply(CBlockingSocket& socket, const char16_t* body, int32_t status) {
  const std::u16string_view text(body, platform::U16Length(body, kReplyUnits));
  if (text.empty()) return;
  char date[32] = {};
  FormatHttpDate(date);
  std::string server;
  {
    std::lock_guard<std::mutex> hold(g_server.mutex);
    server = g_server.serverName;
  }
  // The head and the UTF-8 body in one buffer, written at once; the body is
  // converted in one pass behind room kept for the head.
  constexpr size_t kHeadRoom = 1024;
  PooledBuffer<std::string> bytes(g_replyBytes);
  std::string& reply = *bytes;
  reply.assign(kHeadRoom, '\0');
  AppendUtf8(reply, text);
  const size_t bodyBytes = reply.size() - kHeadRoom;
  char head[768];
  std::snprintf(head, sizeof head,
      "HTTP/1.1 %s\r\nDate: %s\r\nServer: %s\r\nContent-Type: application/json\r\nAccept-Ranges: bytes\r\n"
      "Connection: keep-alive\r\nContent-Length: %d\r\nAccess-Control-Allow-Origin: *\r\n"
      "Access-Control-Allow-Methods: GET, POST, DELETE, PUT\r\n\r\n",
      status == 200 ? "200 OK" : status == 401 ? "401 Unauthorized" : "400 Error", date, server.c_str(),
      static_cast<int>(bodyBytes));
  const size_t headLength = std::strlen(head);  // snprintf cuts at the buffer's end
  const size_t start = kHeadRoom - headLength;
  std::memcpy(reply.data() + start, head, headLength);
  socket.Write(reply.data() + start, static_cast<int32_t>(reply.size() - start), kLineTimeoutS);
  REST_LOG(reply.c_str() + start, kRestLogTx);
  if (reply.capacity() > (8u << 20)) std::string().swap(reply);  // an unusually large reply is not kept
}

void SendRestError(CBlockingSocket& socket, const char* requestName, int32_t code) {
  auto buffer = std::make_unique<char16_t[]>(4096);
  ApiDocument doc(buffer.get(), 4096 * sizeof(char16_t));
  const std::string name = CutName(requestName != nullptr ? requestName : "");
  BuildErrorReply(doc, name.c_str(), static_cast<uint32_t>(code));
  if (doc.refused()) {  // a name of odd characters escaped beyond the buffer
    doc.Clear();
    BuildErrorReply(doc, "", static_cast<uint32_t>(code));
  }
  SendRestReply(socket, buffer.get(), code);
}

int32_t ReadRestRequestHead(CHttpSocket& socket, RestRequest& request) {
  SocketLines lines(socket);
  return ParseHead(lines, request, true);
}

int32_t ReadRestRequestBody(CHttpSocket& socket, RestRequest& request) { return ReadBody(socket, {}, request); }

bool MatchRestResource(const std::string& path, const std::string& uri, RestMethod method, std::string* resource,
                       bool* schema) {
  *schema = false;
  const std::string prefix = "/" + uri + "/";
  const size_t at = path.find(prefix);
  if (at == std::string::npos) return false;
  const std::string rest = path.substr(at + prefix.size());
  if (rest.size() < 2) return false;
  if (method == RestMethod::kPut) {
    const char* entry = FindResource(kPutResources, rest);
    if (entry == nullptr) return false;
    *resource = entry;
    return true;
  }
  std::vector<std::string_view> pieces;
  std::string_view text(rest);
  while (!text.empty()) {
    const size_t cut = text.find_first_of("?\r\n");
    if (cut != 0) pieces.push_back(text.substr(0, cut));
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  if (pieces.empty()) return false;
  const char* entry = method == RestMethod::kGet ? FindResource(kGetResources, pieces[0])
                                                 : FindResource(kPostResources, pieces[0]);
  if (entry == nullptr) return false;
  *resource = entry;
  for (size_t i = 1; i < pieces.size(); ++i)
    if (platform::EqualsNoCase(pieces[i], "schema=true")) *schema = true;
  return true;
}

int32_t CallRestBuilder(const RestCall& call, char16_t* buffer, bool* refused) {
  const std::string& r = call.resource;
  if (call.schema) {
    // The Try forms leave the buffer as it was when a piece was refused.
    bool whole = true;
    if (r == "system") whole = TryAppendSystemSchema(buffer);
    else if (r == "hotkeys") whole = TryAppendTemplatesSchema(buffer, 0);
    else if (r == "activationtemplates") whole = TryAppendTemplatesSchema(buffer, 1);
    else if (r == "systemlog") whole = TryAppendSystemLogSchema(buffer);
    else if (r == "voice") whole = TryAppendVoiceSchema(buffer);
    else if (r == "rtu") whole = TryAppendRtuSchema(buffer);
    else if (r == "systemalarm") whole = TryAppendSystemAlarmSchema(buffer);
    else if (r == "delta") whole = TryAppendDeltaSchema(buffer);
    else if (r == "lastactivation") whole = TryAppendLastActivationSchema(buffer, 0);
    else if (r == "lastactivationrtu") whole = TryAppendLastActivationSchema(buffer, 1);
    else if (r == "ping") whole = TryAppendPingSchema(buffer);
    else if (r == "activateHotkey") whole = TryAppendActivateTemplateSchema(buffer, 0);
    else if (r == "activate") whole = TryAppendActivateSchema(buffer);
    else if (r == "activateTemplate") whole = TryAppendActivateTemplateSchema(buffer, 1);
    *refused = !whole;
    return whole ? 200 : 400;
  }
  ApiDocument doc(buffer);
  int32_t result = 400;
  const PushEvent* e = call.event;
  if (call.method == RestMethod::kGet) {
    if (r == "system") result = BuildSystemJson(doc, 1, call.slot);
    else if (r == "hotkeys") result = BuildTemplatesJson(doc, call.slot, e, 0);
    else if (r == "activationtemplates") result = BuildTemplatesJson(doc, call.slot, e, 1);
    else if (r == "systemlog") result = BuildSystemLogReply(doc, call.slot);
    else if (r == "voice") result = BuildVoiceReply(doc, call.slot);
    else if (r == "rtu") result = BuildRtuJson(doc, nullptr, 1, call.slot);
    else if (r == "systemalarm") result = BuildSystemAlarmJson(doc, call.slot, 0, e);
    else if (r == "delta") result = BuildDeltaReply(doc, call.slot);
    else if (r == "lastactivation") result = BuildLastActivationReply(doc, 0);
    else if (r == "lastactivationrtu") result = BuildLastActivationReply(doc, 1);
    else if (r == "ping") result = BuildPingReply(doc);
    else if (r == "alertassist") result = BuildAlertAssistJson(doc, call.slot, e, 1);
  } else if (call.method == RestMethod::kPost) {
    if (r == "activateHotkey") result = HandleActivateTemplateRequest(doc, call.body, call.source, 0);
    else if (r == "activate") result = HandleActivateRequest(doc, call.body, call.source);
    else if (r == "activateTemplate") result = HandleActivateTemplateRequest(doc, call.body, call.source, 1);
  } else {
    if (r == "poll") result = HandlePollRequest(doc, call.decoded, call.source);
    else if (r == "rtus") result = BuildRtuJson(doc, call.decoded, 1, 0);
    else if (r == "activationtemplate") result = BuildTemplatesJson(doc, 0, e, 1);
    else if (r == "hotkey") result = BuildTemplatesJson(doc, 0, e, 0);
    else if (r == "messagetemplates") result = HandleMessageTemplatesRequest(doc, call.body);
    else if (r == "config_rtu") result = HandleConfigRtuRequest(doc, call.body, call.source, nullptr);
  }
  *refused = doc.refused();
  return result;
}

void SetRestCallHook(RestCallHook hook) {
  std::lock_guard<std::mutex> hold(g_hookMutex);
  g_hook = std::move(hook);
}

void ClearRestAuthBackoff() { g_backoff.Clear(); }

namespace {

// Serves one connection whose head has arrived (its TLS session made), on
// the calling worker.
void ServeConnection(Connection& c) {
  CHttpSocket& socket = c.socket;
  const CSocketAddress& peer = c.peer;
  char peerText[16];
  std::snprintf(peerText, sizeof peerText, "%s", peer.DottedDecimal());
  const std::string uri = RestIni("uri", "api/varnett", 254);
  char text[64];
  try {
    const timeval timeout{kSocketTimeoutMs / 1000, 0};
    socket.SetSockOpt(SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    socket.SetSockOpt(SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // Nothing of a request is looked at while its address is held back by
    // failed authorizations.
    if (!g_backoff.Admit(peer.IPAddr())) {
      g_refusals.Refused(peer, "authorization retried too fast");
      return;
    }
    std::snprintf(text, sizeof text, "%s Connected", peerText);
    REST_LOG(text, kRestLogInfo);

    RestRequest request;
    ReceivedLines lines(c.received);
    int32_t error = ParseHead(lines, request, true);
    if (error == kHeadCut) {  // the connection ended inside its head
      g_backoff.Release(peer.IPAddr());
      throw CBlockingSocketException("ReadHeaderLine");
    }
    const std::string_view early = std::string_view(c.received).substr(lines.Used());
    const std::string name = CutName(request.name);
    if (error != 0 && !request.headRead) {
      g_backoff.Release(peer.IPAddr());
      RequestArrived();
      SendRestError(socket, name.c_str(), error);
      std::snprintf(text, sizeof text, "%s Closed", peerText);
      REST_LOG(text, kRestLogInfo);
      return;
    }
    // Authorization before anything else of the request is judged.
    if (BuildAuthorizationHeader(request.hasAuthorization ? request.authorization.c_str() : nullptr, nullptr, 0) != 1) {
      bool mayWait = true;
      const uint32_t delay = g_backoff.Fail(peer.IPAddr(), &mayWait);
      if (!mayWait) {
        g_refusals.Refused(peer, "authorization retried too fast");
        return;
      }
      RequestArrived();
      WaitUnlessStopping(delay);
      if (delay != 0) g_backoff.EndWait(peer.IPAddr());
      SendRestError(socket, name.c_str(), 401);
      std::snprintf(text, sizeof text, "%s Closed", peerText);
      REST_LOG(text, kRestLogInfo);
      return;
    }
    g_backoff.Succeed(peer.IPAddr());
    if (error != 0) {
      SendRestError(socket, name.c_str(), error);
    } else {
      std::string resource;
      bool schema = false;
      const bool matched = MatchRestResource(request.path, uri, request.method, &resource, &schema);
      if (request.method == RestMethod::kPut && request.contentLength <= 0) {
        RequestArrived();
        SendRestError(socket, name.c_str(), 400);
      } else {
        if (request.method != RestMethod::kGet) error = ReadBody(socket, early, request);
        RequestArrived();
        if (error != 0 || !matched) {
          SendRestError(socket, name.c_str(), 400);
        } else if (request.method == RestMethod::kGet) {
          ServeGet(socket, request, resource, schema, peer);
        } else if (request.method == RestMethod::kPost) {
          ServePost(socket, request, resource, schema, peer);
        } else {
          ServePut(socket, request, resource, peer);
        }
      }
    }
  } catch (const CBlockingSocketException& e) {
    LogException(e);
  }
  std::snprintf(text, sizeof text, "%s Closed", peerText);
  REST_LOG(text, kRestLogInfo);
}

}  // namespace

void StartRestServer(HWND owner) {
  (void)owner;  // the workers post to MainWindow through the handlers
  std::unique_lock<std::mutex> hold(g_server.mutex);
  if (g_server.running) return;
  hold.unlock();
  const int port = platform::ParseInt(RestIni("port", "51288"));
  int connections = platform::GetIniInt("rest", "connections", kDefaultConnections, MainIniPath().c_str());
  connections = std::clamp(connections, 1, kMaxConnections);
  const int perAddress = std::clamp(
      platform::GetIniInt("rest", "connections_per_address", kDefaultPerAddress, MainIniPath().c_str()), 1,
      static_cast<int>(kMaxArriving));
  try {
    g_server.listener.Create(SOCK_STREAM);
    g_server.listener.Bind(CSocketAddress(INADDR_ANY, static_cast<uint16_t>(port)));
    // A deep backlog: bursts wait in it instead of having their connection
    // attempts dropped (a client would retry only a second later), and the
    // accept thread, which takes every connection at once, decides.
    g_server.listener.Listen(SOMAXCONN);
    // The accept thread takes what the poll shows and never waits in accept.
    const int flags = ::fcntl(g_server.listener, F_GETFL);
    if (flags < 0 || ::fcntl(g_server.listener, F_SETFL, flags | O_NONBLOCK) != 0)
      throw CBlockingSocketException("Listen");
    CSocketAddress bound;
    g_server.listener.GetSockName(&bound);
    g_server.port = bound.Port();
  } catch (const CBlockingSocketException& e) {
    char text[160];
    e.GetErrorMessage(text, sizeof text);
    CloseQuietly(g_server.listener);
    g_server.port = 0;
    platform::MessageBoxU16(owner, platform::Cp1252ToU16(text), u"Server Error", MB_ICONEXCLAMATION);
    return;
  }
  hold.lock();
  g_server.running = true;
  g_server.stopping = false;
  g_server.queueLimit = static_cast<size_t>(connections) * 2;
  g_server.perAddressLimit = static_cast<uint32_t>(perAddress);
  g_server.serverName = platform::U16ToCp1252(MainWindowNormalTitle()).substr(0, 255);
  hold.unlock();
  g_refusals.Clear();
  for (int i = 0; i < connections; ++i) g_server.workers.emplace_back(Worker);
  g_server.reaper = std::thread(Reaper);
  g_server.acceptor = std::thread(Acceptor);
  REST_LOG("Server Started", kRestLogInfo);
}

void StopRestServer() {
  {
    std::lock_guard<std::mutex> hold(g_server.mutex);
    if (!g_server.running) return;
    g_server.stopping = true;
  }
  try {
    g_server.listener.Shutdown(SHUT_RDWR);  // wakes the accept thread
  } catch (const CBlockingSocketException& e) {
    LogException(e);
  }
  if (g_server.acceptor.joinable()) g_server.acceptor.join();
  CloseQuietly(g_server.listener);
  {
    std::lock_guard<std::mutex> hold(g_server.mutex);
    for (Connection* c : g_server.active) ::shutdown(c->socket, SHUT_RDWR);
  }
  g_server.wake.notify_all();
  g_server.reaperWake.notify_all();
  for (std::thread& t : g_server.workers) t.join();
  g_server.workers.clear();
  if (g_server.reaper.joinable()) g_server.reaper.join();
  std::lock_guard<std::mutex> hold(g_server.mutex);
  g_server.queue.clear();
  g_server.active.clear();
  g_server.perAddress.clear();
  g_server.running = false;
  g_server.port = 0;
}

uint16_t RestServerPort() { return g_server.port; }

size_t RestServerConnectionCount() {
  std::lock_guard<std::mutex> hold(g_server.mutex);
  return g_server.active.size();
}

size_t RestServerQueuedCount() {
  std::lock_guard<std::mutex> hold(g_server.mutex);
  return g_server.queue.size();
}
