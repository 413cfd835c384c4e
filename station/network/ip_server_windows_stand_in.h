// The handles of the IP server status window and the server list dialog,
// which client mode tells when the server station's IP link state changed.
#pragma once

#include <atomic>

#include "platform/win_types.h"

// Stand-in: the IP server status window and server list dialog replace
// these: each sets its handle while open (null when closed).
extern std::atomic<HWND> IpServerStatusWindow;
extern std::atomic<HWND> IpServerListDialog;
