/*
 * Queues activations for the paging gateway and plays them out on a worker thread, so that callers
 * do not wait for the network. RelayActivationToPager copies what an exchange needs out of the
 * settings and queues it; WorkerLoop takes the exchanges one by one and RunExchange does the
 * talking. A failure travels back as a window message, and PagerWindowProc turns it into a log
 * line and a sound. The queue, the flags and the pointer to the running socket are shared under
 * g_mutex, which is released during network calls.
 */
#include "station/link/paging_relay.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <atomic>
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
#include "station/ssl/blocking_socket.h"

namespace {

constexpr int kTextPagerServer = 80;
constexpr UINT kPagerFailedMessage = WM_APP + 109;

// Carries its own copies of address, port, lines and password, so the worker does not go back to
// the settings, which may have changed by the time the exchange runs.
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

std::mutex g_mutex;
std::condition_variable g_wake, g_idle;
std::deque<std::unique_ptr<PagerExchange>> g_queue;
std::thread g_worker;
// Set by StopPagerRelay under g_mutex; it ends the worker's wait, the pause before "quit" and any
// exchange that has not yet registered its socket.
bool g_stopping = false;
// Covers the time when an exchange has left g_queue but is still running; an empty queue alone
// does not mean idle.
bool g_busy = false;
CBlockingSocket* g_socket = nullptr;  // the running exchange's; under g_mutex
std::atomic<uint32_t> g_timeoutSeconds{kPagerReplyTimeoutSeconds};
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
    // Two threads can both find no window and make one each. The exchange lets one handle in; the
    // loser destroys its own and returns the winner's, which the failed exchange has loaded into
    // h.
    if (g_window.compare_exchange_strong(h, made)) {
      h = made;
    } else {
      platform::DestroyWindowHandle(made);
    }
  }
  return h;
}

// The two failures the socket classes do not throw themselves, worded as
// theirs: the operation and the Winsock number.
struct PagerFailure {
  const char* operation;
  int code;
};
constexpr int kConnectionReset = 10054;  // WSAECONNRESET: the gateway closed first
constexpr int kInvalidAddress = 10022;   // WSAEINVAL: a dotted address that does not parse

// One reply of up to 1,024 bytes, read and not interpreted.
void ReadReply(CBlockingSocket& socket) {
  char reply[kPagerReplyBytes];
  // A receive of 0 bytes means that the peer closed the connection. It is thrown as a failure so
  // that the exchange stops here instead of sending the next line.
  if (socket.Receive(reply, sizeof reply, static_cast<int32_t>(g_timeoutSeconds.load())) == 0) {
    throw PagerFailure{"Receive", kConnectionReset};
  }
}

void SendLine(CBlockingSocket& socket, const std::string& line) {
  socket.Write(line.data(), static_cast<int32_t>(line.size()), static_cast<int32_t>(g_timeoutSeconds.load()));
}

// A name is resolved; an address that does not begin with a letter is taken as dotted IPv4.
CSocketAddress ResolveGateway(const std::string& address, uint16_t port) {
  CSocketAddress to(0, port);
  const unsigned char first = static_cast<unsigned char>(address[0]);
  const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  if (letter) {
    CBlockingSocket::GetHostByName(&to, address.c_str(), port);
  } else if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) {
    throw PagerFailure{"CONNECT", kInvalidAddress};
  }
  return to;
}

// Pauses 100 ms between the reply to the password and "quit". A stop request ends the pause early,
// and the caller goes on to "quit" in both cases.
void WaitBeforeQuit() {
  std::unique_lock<std::mutex> lock(g_mutex);
  g_wake.wait_for(lock, std::chrono::milliseconds(100), [] { return g_stopping; });
}

void RunExchange(const PagerExchange& x) {
  const CSocketAddress to = ResolveGateway(x.address, x.port);
  CBlockingSocket socket;
  socket.Create(SOCK_STREAM);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Testing g_stopping and registering the socket under one lock leaves no gap: either
    // StopPagerRelay finds g_socket and shuts it, or this test sees the stop and no connection is
    // begun.
    if (g_stopping) {
      socket.Close();
      return;
    }
    g_socket = &socket;  // StopPagerRelay shuts it from its thread
  }
  // Runs on a normal return and on a throw, before the socket itself is destroyed. Clearing
  // g_socket under the lock keeps StopPagerRelay from touching a socket that is going away. The
  // exception is caught because one leaving a destructor would end the program.
  struct Closer {
    CBlockingSocket& socket;
    ~Closer() {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_socket = nullptr;
      try {
        socket.Close();
      } catch (const CBlockingSocketException&) {
        // The exchange has ended either way.
      }
    }
  } closer{socket};
  const int32_t timeout = static_cast<int32_t>(g_timeoutSeconds.load());
  socket.Connect(to, timeout);
  // The gateway speaks first: its greeting has to be read before the first line goes out, or each
  // later read would take the reply to the line before.
  ReadReply(socket);
  for (const std::string& line : x.lines) {
    SendLine(socket, line);
    ReadReply(socket);
  }
  std::string pass = "pass " + x.password + "\r\n";
  // The line holds a second copy of the password, so it is overwritten whether the send succeeds
  // or throws.
  try {
    SendLine(socket, pass);
  } catch (...) {
    std::fill(pass.begin(), pass.end(), '\0');
    throw;
  }
  std::fill(pass.begin(), pass.end(), '\0');
  ReadReply(socket);
  WaitBeforeQuit();
  SendLine(socket, "quit\r\n");
}

void ReportFailure(const char* text) {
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
    // The exchange runs unlocked so that callers can go on queueing and StopPagerRelay can reach
    // the socket while the gateway is slow.
    lock.unlock();
    // Stays empty when the exchange succeeds; a non-empty text is what marks a failure below.
    char text[128] = "";
    try {
      RunExchange(*x);
    } catch (const CBlockingSocketException& e) {
      e.GetErrorMessage(text, sizeof text);
    } catch (const PagerFailure& f) {
      std::snprintf(text, sizeof text, "%s error #%d", f.operation, f.code);
    }
    if (text[0] != '\0') {
      std::lock_guard<std::mutex> guard(g_mutex);
      // Shutting the socket in StopPagerRelay makes the exchange fail as well. That failure is
      // expected and is not reported.
      if (!g_stopping) ReportFailure(text);
    }
    // Destroys the exchange, and with it the password, before g_busy falls and the waiters on
    // g_idle are told.
    x.reset();
    lock.lock();
    g_busy = false;
    g_idle.notify_all();
  }
  g_queue.clear();
  g_busy = false;
  g_idle.notify_all();
}

// Maps a function to its two-digit gateway code: 0 to 49 stay as they are, 252 to 255 have codes
// of their own, and 50 to 251 give -1, which PagerLines answers with no lines.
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
    // Each group of four bytes is read high byte first and printed as eight hex digits, 64 in all.
    // RTU 1 alone gives 80000000 in the first group.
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
  // Undoes the "less 1" only below GroupAddressBase. With a base of 300, 11 is sent as 012 and 299
  // as 300, while 302 stays 302.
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
    // Read last, so that an activation turned away above never has the password in memory.
    ReadSettingsSecret(*ActiveSettings, SettingsSecret::kPagerPassword, x->password);
  }
  PagerWindow();  // made here, so that a failure has a window to go to
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_queue.size() >= kPagerQueueLimit) {
    LogError("Paging gateway: activation not relayed, too many waiting", __LINE__, __FILE__);
    return;
  }
  // True before the first call and after StopPagerRelay has moved the thread out. The new worker
  // blocks on g_mutex until this call has queued its exchange.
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
    if (g_socket != nullptr) {
      try {
        g_socket->Shutdown(SHUT_RDWR);  // wakes the worker out of its wait
      } catch (const CBlockingSocketException&) {
        // Not connected yet: Shutdown closed the handle, and the worker's next call fails.
      }
    }
    g_wake.notify_all();
    // The thread is moved out under the lock but joined after its release, because the worker
    // needs g_mutex to finish its exchange and leave the loop.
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

void SetPagerReplyTimeoutForTests(uint32_t seconds) {
  g_timeoutSeconds = seconds != 0 ? seconds : kPagerReplyTimeoutSeconds;
}
