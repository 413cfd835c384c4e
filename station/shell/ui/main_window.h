// The main window: its procedure, the start-up of every module while it is
// created and their shutdown when it closes. The window itself is a Qt main
// window registered under a window handle; the station reaches it only by
// messages to that handle.
#pragma once

#include <cstdint>
#include <string>

#include "platform/messages.h"

inline constexpr UINT kShutdownRequestMessage = WM_USER + 4;  // shut down without asking
inline constexpr UINT kIoBoardInputMessage = WM_USER + 15;    // I/O-board inputs
// The main window's size changed (wParam: kSizeRestored or kSizeMinimized;
// lParam: client width in the low 16 bits, height in the high 16 bits).
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr WPARAM kSizeRestored = 0;
inline constexpr WPARAM kSizeMinimized = 1;

// Screen size noted at creation (the map and RTU-list windows use it).
extern int32_t ScreenWidth;
extern int32_t ScreenHeight;

// The main window's procedure: WM_CREATE starts the station, WM_CLOSE (after
// the Terminate right and a confirmation) and WM_USER+4 shut it down.
LRESULT MainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Creates the Qt main window, registers its handle and sends WM_CREATE, which
// starts the station. The window is not shown yet. Null when no window could
// be made.
HWND CreateMainWindow();
// Shows the main window maximised.
void ShowMainWindowMaximized(HWND hwnd);
// Loads the accelerator table: Alt+F1 gives command 31182 to IP server link
// window 1, or to window 2 when window 1 is not open.
void InstallMainAccelerators(HWND hwnd);
// Deletes the Qt window after the message loop (and its handle, when the
// station ended without a shutdown).
void DeleteClosedMainWindow();
// The window's title as the creation set it.
std::u16string MainWindowTitle();
// Fills the table of the language change's refreshers (start-up): the RTU
// records' windows, the status windows and the RTU list, in that order, then
// every other window the texts it bound.
void RegisterWindowTextRefreshers();
