// The server side of the control-station link: the listener on TCP port
// 51289, the one session thread that serves one request per connection, and
// the work it hands to the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/win_types.h"
#include "station/network/remote_requests.h"  // RunRemoteRequest, the requests it hands on

class CHttpSocket;

// Opens the listener (0.0.0.0, port 51289, backlog 5) and starts
// linkSessionThread. A failure is silent: the server then does not run.
// Nothing happens while the thread serves. The thread ends on its own when it
// finds "Enable Server" cleared (a client's "Send Base"); it then closes the
// listener, and the next call starts the server anew.
void StartLinkServer(HWND mainWindow);
// Closes the listener, which wakes the session thread's Accept, and joins the
// thread (also one that ended on its own). Nothing happens when there is none.
void StopLinkServer();
// True while the session thread serves.
bool LinkServerRunning();

// Tests only: the port the next StartLinkServer binds (0: any free port);
// inert until a test calls it. LinkServerBoundPort gives the port bound.
void SetLinkServerPortForTest(uint16_t port);
uint16_t LinkServerBoundPort();

// Serves the one request of an accepted connection (head, access list, slot,
// command, reply) and returns; the caller closes the socket. peerAddress is
// the client's IPv4 address in host byte order. Socket failures are logged to
// varnettgate.log and end the request.
void ServeLinkConnection(CHttpSocket& socket, uint32_t peerAddress);

// Work of the session thread that must run on the UI thread (reloads, window
// refreshes, system-log lines, the IP server requests), posted to the main
// window as kLinkServerOrderMessage with an owned LinkServerOrder.
inline constexpr UINT kLinkServerOrderMessage = WM_APP + 10;
enum class LinkServerOrderKind : uint8_t {
  kSystemLogLine,   // text: a system-log line (forward flag 1, event 0)
  kRtuUpdated,      // text: the log line; the RTU configuration windows reload
  kAlarmLogAcked,   // LoadAlarmLogState and the system-log window reloads
  kFileReceived,    // name: a file "Send File" wrote; reload what it feeds
  kServerList,      // data: a 512-byte ServerListRequest
  kReconnect,       // linkBits, reloadFlag
};
struct LinkServerOrder {
  LinkServerOrderKind kind = LinkServerOrderKind::kSystemLogLine;
  std::u16string text;
  std::string name;
  std::string data;
  uint8_t linkBits = 0;
  uint32_t reloadFlag = 0;
};
// UI thread: carries out one posted order. reloadSettings re-reads varnett.ini
// and refreshes the System Setup window (the shell's part) after a received
// varnett.ini.
void RunLinkServerOrder(std::unique_ptr<LinkServerOrder> order, const std::function<void()>& reloadSettings = {});

// The session thread's wait after a failed Accept that was not the stop (a
// listener that keeps failing, for example with no descriptors left): 100 ms,
// doubling up to 5 s, back to none after an accepted connection; only the
// first failure of such a run is logged, so a failing listener neither spins
// nor floods varnettgate.log.
class AcceptBackoff {
 public:
  static constexpr uint32_t kFirstMs = 100;
  static constexpr uint32_t kMostMs = 5000;
  // After a failure: the wait before the next Accept; *log is set when this
  // failure is the first since the last accepted connection.
  uint32_t Failed(bool* log);
  void Succeeded() {
    delayMs_ = 0;
    logged_ = false;
  }

 private:
  uint32_t delayMs_ = 0;
  bool logged_ = false;
};

// Overall time one connection may take, head to reply.
inline constexpr uint32_t kLinkConnectionDeadlineMs = 300000;
