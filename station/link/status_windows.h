// The family status windows as the link and the command code see them: their
// handles, and the notice that an RTU record changed.
#pragma once

#include <cstdint>

#include "platform/messages.h"

struct RtuRecord;

// The eight status windows of the RTU families; at most one is open.
enum class StatusFamily : uint8_t {
  kController,
  kVoiceSiren,
  kOrvalent,
  kNx400Detail,
  kNxbru,
  kBaseUnit,
  kDigitalRadio,
  kRepeater,
  kCount,
};

// Every status window closes itself on WM_COMMAND 4030 and reloads the
// selected RTU on WM_USER + 1.
inline constexpr UINT kStatusWindowClose = 4030;
inline constexpr UINT kStatusWindowReload = WM_USER + 1;
// The voice-siren window (dialog 112) also closes on this one, which the RTU
// list's Configure sends it in place of 4030.
inline constexpr UINT kVoiceSirenConfigure = 1083;

// The open window of a family, null while closed. A family window sets its
// handle when it opens and clears it when it closes. Any thread.
HWND StatusWindowHandle(StatusFamily family);
void SetStatusWindowHandle(StatusFamily family, HWND hwnd);

// After RTU `number`'s record changed: with a record, refreshes its row in the
// open RTU list; for the selected RTU (number - 1 == SelectedRtu), posts
// WM_USER + 1 to every open status window. UI thread.
void NotifyRtuUpdated(const RtuRecord* rec, uint32_t number);

// After a language change, the open RTU windows' texts: for every RTU record
// 1 .. RtuCount that reads whole, NoteRtuActivity with no window (a client
// station refreshes its map state, RTU list row and status windows; a server
// station queues the RTU for its client stations) and, with the RTU list
// open, its row again. UI thread.
void RenewRtuWindowTexts();
// Adds RenewRtuWindowTexts to the language change's refreshers
// (station/core/window_text_refreshers.h); start-up.
void RegisterRtuWindowTexts();
