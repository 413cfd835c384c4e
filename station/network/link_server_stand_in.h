// The server side of the control-station link: its listener, the remote
// requests it hands to the UI thread, and the remote-reader slots.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "station/network/remote_requests.h"  // RunRemoteRequest, the requests it hands on

// Stand-in: the control-station link server replaces this. Opens the listener
// (TCP port 51289) and starts the session thread.
void StartLinkServer(HWND mainWindow);
// Stand-in: the control-station link server replaces this. Closes the listener
// and joins the session thread.
void StopLinkServer();

// One remote-reader slot of the link server: a client station reading the
// server's state, and the time of its last request (seconds since 1970).
struct RemoteReaderSlot {
  uint32_t inUse;
  int64_t lastRequest;
};
inline constexpr uint32_t kRemoteReaderSlots = 10;
extern RemoteReaderSlot RemoteReaders[kRemoteReaderSlots];
