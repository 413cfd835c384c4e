#include "station/link/paging_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/event_sounds.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui_strings.h"
#include "station/logs/system_log.h"

namespace {

constexpr int kTextPagerServer = 80;
constexpr UINT kPagerFailedMessage = WM_APP + 109;

struct PagerExchange {
  std::string address;
  uint16_t port = 0;
  std::vector<std::string> lines;
  std::string password;
  ~PagerExchange() {
    // The password leaves no copy behind in freed memory.
    std::fill(password.begin(), password.end(), '\0');
  }
};

// A socket failure: the operation and its errno, as the log shows them.
struct PagerFailure {
  const char* operation;
  int error;
};

std::mutex g_mutex;
std::condition_variable g_wake, g_idle;
std::deque<std::unique_ptr<PagerExchange>> g_queue;
std::thread g_worker;
bool g_stopping = false;
bool g_busy = false;
std::atomic<int> g_socket{-1};
std::atomic<uint32_t> g_timeoutMs{kPagerReplyTimeoutMs};
std::atomic<HWND> g_window{nullptr};

// The UI thread's end of a failure: the system-log line and the sound.
LRESULT PagerWindowProc(HWND, UINT msg, WPARAM, LPARAM l) {
  if (msg != kPagerFailedMessage) return 0;
  const std::unique_ptr<std::u16string> text = platform::TakeOwned<std::u16string>(l);
  WriteSystemLog(0, 0, platform::FormatW(u"%s %s", u_strings[kTextPagerServer], *text).c_str());
  PlayEventSound("comm fail");
  return 0;
}

HWND PagerWindow() {
  HWND h = g_window.load();
  if (h == nullptr) {
    HWND made = platform::CreateWindowHandle(PagerWindowProc);
    if (g_window.compare_exchange_strong(h, made)) {
      h = made;
    } else {
      platform::DestroyWindowHandle(made);
    }
  }
  return h;
}

// Waits until the socket is ready for events, within the time-out.
void WaitReady(int fd, short events, const char* operation) {
  pollfd p{fd, events, 0};
  const int n = ::poll(&p, 1, static_cast<int>(g_timeoutMs.load()));
  if (n == 0) throw PagerFailure{operation, ETIMEDOUT};
  if (n < 0) throw PagerFailure{operation, errno};
}

void SendLine(int fd, const std::string& line) {
  size_t sent = 0;
  while (sent < line.size()) {
    WaitReady(fd, POLLOUT, "Send");
    const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw PagerFailure{"Send", errno};
    }
    sent += static_cast<size_t>(n);
  }
}

// One reply of up to 1,024 bytes, read and not interpreted.
void ReadReply(int fd) {
  char reply[kPagerReplyBytes];
  WaitReady(fd, POLLIN, "Receive");
  const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
  if (n < 0) throw PagerFailure{"Receive", errno};
  if (n == 0) throw PagerFailure{"Receive", ECONNRESET};
}

sockaddr_in ResolveGateway(const std::string& address, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  const unsigned char first = static_cast<unsigned char>(address[0]);
  const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  if (!letter) {
    if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) throw PagerFailure{"CONNECT", EINVAL};
    return to;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    throw PagerFailure{"GetHostByName", EHOSTUNREACH};
  }
  to.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return to;
}

void Connect(int fd, const sockaddr_in& to) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) throw PagerFailure{"CONNECT", errno};
    WaitReady(fd, POLLOUT, "CONNECT");
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) throw PagerFailure{"CONNECT", error};
  }
}

void WaitBeforeQuit() {
  std::unique_lock<std::mutex> lock(g_mutex);
  g_wake.wait_for(lock, std::chrono::milliseconds(100), [] { return g_stopping; });
}

void RunExchange(const PagerExchange& x) {
  const sockaddr_in to = ResolveGateway(x.address, x.port);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw PagerFailure{"Create", errno};
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_socket = fd;
    if (g_stopping) {
      g_socket = -1;
      ::close(fd);
      throw PagerFailure{"CONNECT", ECANCELED};
    }
  }
  struct Closer {
    int fd;
    ~Closer() {
      g_socket = -1;
      ::close(fd);
    }
  } closer{fd};
  Connect(fd, to);
  ReadReply(fd);
  for (const std::string& line : x.lines) {
    SendLine(fd, line);
    ReadReply(fd);
  }
  std::string pass = "pass " + x.password + "\r\n";
  try {
    SendLine(fd, pass);
  } catch (...) {
    std::fill(pass.begin(), pass.end(), '\0');
    throw;
  }
  std::fill(pass.begin(), pass.end(), '\0');
  ReadReply(fd);
  WaitBeforeQuit();
  SendLine(fd, "quit\r\n");
}

// The error numbers of the station's socket logs (Winsock's) for the
// failures a gateway exchange meets; others as they are.
int LoggedError(int error) {
  switch (error) {
    case ECONNREFUSED:
      return 10061;
    case ETIMEDOUT:
      return 10060;
    case ECONNRESET:
      return 10054;
    case EHOSTUNREACH:
      return 10065;
    case ENETUNREACH:
      return 10051;
    default:
      return error;
  }
}

void ReportFailure(const PagerFailure& f) {
  char text[128];
  std::snprintf(text, sizeof text, "%s error #%d", f.operation, LoggedError(f.error));
  platform::PostOwned(PagerWindow(), kPagerFailedMessage, 0, std::make_unique<std::u16string>(platform::Cp1252ToU16(text)));
}

void WorkerLoop() {
  std::unique_lock<std::mutex> lock(g_mutex);
  for (;;) {
    g_wake.wait(lock, [] { return g_stopping || !g_queue.empty(); });
    if (g_stopping) break;
    std::unique_ptr<PagerExchange> x = std::move(g_queue.front());
    g_queue.pop_front();
    g_busy = true;
    lock.unlock();
    try {
      RunExchange(*x);
    } catch (const PagerFailure& f) {
      bool stopping;
      {
        std::lock_guard<std::mutex> guard(g_mutex);
        stopping = g_stopping;
      }
      if (!stopping) ReportFailure(f);
    }
    x.reset();
    lock.lock();
    g_busy = false;
    g_idle.notify_all();
  }
  g_queue.clear();
  g_busy = false;
  g_idle.notify_all();
}

int32_t PagingCode(uint8_t function) {
  if (function <= 49) return function;
  switch (function) {
    case 252:
      return 96;
    case 253:
      return 99;
    case 254:
      return 97;
    case 255:
      return 98;
    default:
      return -1;
  }
}

}  // namespace

bool IsUsablePagerAddress(const char* address) {
  if (address == nullptr) return false;
  const unsigned char first = static_cast<unsigned char>(address[0]);
  const bool alnum = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || (first >= '0' && first <= '9');
  return alnum && std::strlen(address) > 3;
}

std::vector<std::string> PagerLines(int32_t destinationLessOne, uint8_t function, const RtuBitMap* map) {
  const int32_t code = PagingCode(function);
  if (code < 0) return {};
  char line[128];
  if (map != nullptr) {
    std::string digits;
    for (int group = 0; group < 8; ++group) {
      const uint8_t* b = map->bytes + 4 * group;
      const uint32_t value = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
                             (static_cast<uint32_t>(b[2]) << 8) | b[3];
      std::snprintf(line, sizeof line, "%08X", value);
      digits += line;
    }
    std::snprintf(line, sizeof line, "dyn %s%02u\r\n", digits.c_str(), static_cast<unsigned>(code));
    return {line};
  }
  int64_t site = destinationLessOne;
  if (site < static_cast<int64_t>(GroupAddressBase)) site += 1;
  std::vector<std::string> out;
  std::snprintf(line, sizeof line, "sr %03lld\r\n", static_cast<long long>(site));
  out.emplace_back(line);
  std::snprintf(line, sizeof line, "fn %02u\r\n", static_cast<unsigned>(code));
  out.emplace_back(line);
  return out;
}

void RelayActivationToPager(int32_t destinationLessOne, uint8_t function, const RtuBitMap* map) {
  auto x = std::make_unique<PagerExchange>();
  {
    platform::CriticalSectionLock lock(ActiveSettingsLock);
    if (ActiveSettings == nullptr) return;
    const std::string address = platform::FieldText(ActiveSettings->pagerServer, sizeof ActiveSettings->pagerServer);
    if (!IsUsablePagerAddress(address.c_str())) return;
    x->lines = PagerLines(destinationLessOne, function, map);
    if (x->lines.empty()) return;
    x->address = address;
    x->port = static_cast<uint16_t>(ActiveSettings->pagerPort);
    ReadSettingsSecret(*ActiveSettings, SettingsSecret::kPagerPassword, x->password);
  }
  PagerWindow();  // made here, so that a failure has a window to go to
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_queue.size() >= kPagerQueueLimit) {
    LogError("Paging gateway: activation not relayed, too many waiting", __LINE__, __FILE__);
    return;
  }
  if (!g_worker.joinable()) {
    g_stopping = false;
    g_worker = std::thread(WorkerLoop);
  }
  g_queue.push_back(std::move(x));
  g_wake.notify_one();
}

void StopPagerRelay() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stopping = true;
    const int fd = g_socket.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    g_wake.notify_all();
    worker = std::move(g_worker);
  }
  if (worker.joinable()) worker.join();
  std::lock_guard<std::mutex> lock(g_mutex);
  g_queue.clear();
  g_stopping = false;
}

void WaitForPagerRelayIdle() {
  std::unique_lock<std::mutex> lock(g_mutex);
  g_idle.wait(lock, [] { return g_queue.empty() && !g_busy; });
}

void SetPagerReplyTimeoutForTests(uint32_t ms) { g_timeoutMs = ms != 0 ? ms : kPagerReplyTimeoutMs; }
