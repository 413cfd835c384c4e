// The two IP message servers as the operator sees and steers them: the server
// captions of the status window and the server list dialog, and the
// distribution of a new server list to every server (the dialog's Send Server
// List, and a client station's request through link command 77). No window
// code here: the windows live in station/network/ui. UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/messages.h"

// The handles of the IP server status window and the server list dialog; null
// while closed. Client mode and the IP link post them their refresh.
extern std::atomic<HWND> IpServerStatusWindow;
extern std::atomic<HWND> IpServerListDialog;

// Messages of both windows.
inline constexpr UINT kIpServerRefreshMessage = WM_USER + 1;  // wParam: server index or anything
// The IP link's acknowledgement of a server list: wParam the link index 0..3.
inline constexpr UINT kServerListAckMessage = WM_USER + 16;

// The dialog's timer 1 ends a distribution; the main window's timer 20 closes
// the temporary links of a distribution asked by a client station.
inline constexpr UINT_PTR kServerListDialogTimer = 1;
inline constexpr UINT kServerListWaitMs = 5000;
inline constexpr UINT kServerListSettleMs = 500;
inline constexpr UINT_PTR kServerListMainTimer = 20;

// A server list to spread to the IP servers: two server addresses, each
// NUL-terminated and padded (link command 77's payload).
#pragma pack(push, 1)
struct ServerListRequest {
  char server1[256];
  char server2[256];
};
#pragma pack(pop)
static_assert(sizeof(ServerListRequest) == 512);

// The list being distributed, "%s;%s;" of the two addresses; the IP link sends
// it as its 'S' message (also from a temporary link once it has registered).
inline constexpr uint32_t kPendingServerListChars = 256;
extern char PendingServerListText[kPendingServerListChars];
// Bit 1 << n set while link n (0, 1: the servers; 2, 3: the temporary links of
// the first and second new address) has been sent the list and has not
// answered it; the IP link clears a link's bit when its 'SL' arrives. Link
// command 81 reads it.
extern std::atomic<uint32_t> PendingServerListMask;

// One server as the windows show it: the address (empty: not configured) and
// the IpLinkState (1 Online, 2 Mismatch, else Offline). On a client station
// the server station's copies (link command 73) are shown.
struct IpServerView {
  std::string address;
  uint32_t state = 0;
};
IpServerView ViewIpServer(uint32_t server);
// A client station fetches the server station's link records (command 73).
void RefreshIpServerViews();

// Caption of server 0 or 1 and its colour (0x00BBGGRR).
struct IpServerCaption {
  std::u16string text;
  uint32_t colour = 0;
};
inline constexpr uint32_t kCaptionGreen = 0x00009600;  // RGB(0, 150, 0)
inline constexpr uint32_t kCaptionBlue = 0x00FF0000;   // RGB(0, 0, 255)
inline constexpr uint32_t kCaptionRed = 0x000000FF;    // RGB(255, 0, 0)
inline constexpr uint32_t kCaptionBlack = 0x00000000;
enum class CaptionWindow { kStatus, kServerList };
IpServerCaption ServerCaption(CaptionWindow window, uint32_t server);

// Cuts blanks at both ends and keeps at most 255 characters.
std::string TrimServerAddress(const char* text);

// Sends the list in PendingServerListText to the links whose servers are
// connected and opens temporary links 2 and 3 for new addresses; returns the
// bits of the links that owe an acknowledgement. A client station only
// computes the bits (its server station sends). first must not be empty.
uint32_t SendServerListToLinks(const std::string& first, const std::string& second);
// Sends WM_CLOSE to the windows of temporary links 2 and 3 that exist.
void CloseTemporaryIpLinks();
// The failure text of the links still owing an acknowledgement: the
// addresses of bits 1, 2, 4, 8 joined by ", ", then " - " and the failure text.
std::u16string ServerListFailureText(uint32_t mask, const std::string& first, const std::string& second);

// The server list dialog's distribution, without its window: Start asks and
// sends (steps of Send Server List), Acknowledge takes WM_USER+16, Finish
// (the dialog's timer 1) reports. dialog: the dialog's handle, which owns the
// message boxes and timer 1.
class ServerListDistribution {
 public:
  explicit ServerListDistribution(HWND dialog) : dialog_(dialog) {}
  ~ServerListDistribution();
  // True when a distribution started (timer 1 set to 5 s).
  bool Start(const char* firstEdit, const char* secondEdit);
  // Clears the link's bit while sending; arms timer 1 for 500 ms when none is left.
  void Acknowledge(WPARAM link);
  // Ends the distribution and shows its result.
  void Finish(const char* firstEdit, const char* secondEdit);
  bool Sending() const { return sending_; }
  uint32_t Mask() const { return mask_; }

 private:
  HWND dialog_;
  bool sending_ = false;
  bool waitCursor_ = false;
  uint32_t mask_ = 0;
};

// The server-station side of link command 77: trims both addresses, sends the
// list and arms the main window's timer 20 (5 s). No confirmation: the client
// station's dialog asked. Nothing happens when the first address is empty.
void DistributeServerList(const ServerListRequest& request);
// Timer 20 of the main window: kills itself and closes the temporary links.
void ServerListTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
