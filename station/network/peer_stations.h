// The remote controller stations reached over IP (numbers 900..999): which
// are listed (the routed table of a mode-15 channel, else the one peer of each
// mode-14 channel), their connection state from the link's peer table
// (PeerPingState), the list's Save, and pane 4 of the status bar. The
// windows live in station/network/ui. UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/messages.h"

struct BaseRecord;

// Posted to the open list window: lParam the peer index 0..99 whose state changed.
inline constexpr UINT kPeerStatusMessage = WM_USER + 14;
inline constexpr UINT kPeerListRefreshMessage = WM_USER + 1;
inline constexpr uint32_t kPeerStationFirst = 900, kPeerStationLast = 999;
inline constexpr uint32_t kRemoteStationEntries = 100;
inline constexpr uint32_t kPeerNameChars = 24;  // the name's 25 wide characters hold a NUL

struct PeerStationRow {
  uint32_t number = 0;
  std::u16string name;
};

// Whether any of the four channels is in that mode.
bool AnyChannelInMode(const BaseRecord& settings, uint8_t mode);
// The stations the list shows, in order.
std::vector<PeerStationRow> ListedPeerStations(const BaseRecord& settings);
// The same from the station's working settings record.
std::vector<PeerStationRow> ListedPeerStations();

// A row's status: image (0 none, 1 connected, 2 disconnected) and UI text
// slot (0 none). State 0 (never heard) and numbers outside 900..999 show none.
struct PeerStatus {
  int image = 0;
  int textSlot = 0;
};
PeerStatus PeerStationStatus(uint32_t number);

// Stores the rows: with a mode-15 channel the routed table (cleared, then the
// rows in order, at most 100), else the names of rows that are a mode-14
// channel's peer. Re-reads base.dat first and writes it whole; the working
// record takes the same fields. False when the record could not be read or written.
bool SavePeerStations(const std::vector<PeerStationRow>& rows);

// The handle of the open list window (view mode), or null.
HWND PeerStationListWindow();
void SetPeerStationListWindow(HWND hwnd);

// The link's keep-alive calls this when peer index 0..99 became disconnected
// or connected again: the open list updates that row; pane 4 follows.
void NotifyPeerStatusChanged(uint32_t index);
// A client station's copy of its server's peer table (link command 69): 100
// entries of {u32 ping sent, u32 state}, little-endian. Each entry becomes
// that peer's (one above 4 is taken as 0, never heard), and each peer whose
// shown status (none, disconnected, connected) changes is notified as above.
// A table of another length changes nothing.
inline constexpr uint32_t kPeerStateTableBytes = 800;
void TakePeerStationTable(const uint8_t* table, uint32_t length);
// Pane 4 of the status bar: "Disconnected" (icon 349) while a listed peer or
// the serial controller is disconnected, else "Connected" (icon 348).
void UpdatePeerLinkIcon();
