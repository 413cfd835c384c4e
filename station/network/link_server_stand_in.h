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
