// The main window, its toolbar and its status bar as the rest of the station
// sees them: window handles and the requests they answer. The shell creates
// the window and the controls (station/shell/ui/main_window.h, toolbar.h,
// status_bar.h); logic reaches them only through these requests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/messages.h"

// ---- Main window (MainWindow, station/core/station_globals.h) --------------

// WM_SETTEXT (platform/messages.h) to the main window sets its title.
// wParam: 1 shows the wait cursor over the station's windows, 0 restores the
// cursor (once on is on: a second 1 needs no second 0).
inline constexpr UINT kWaitCursorMessage = WM_APP + 1;

// The title the main window's creation sets, at most 256 characters: on a
// server station "%s %s-%03d" of UI text 411, the program's file version and
// RtuCount; on a client station "%s %s %s" of UI text 411, UI text 927
// "Client" and the file version.
std::u16string MainWindowNormalTitle();
// Sets the main window's title; nothing without a main window. Any thread
// (another thread waits until the UI thread has set it).
void SetMainWindowTitle(std::u16string_view title);
// The wait cursor on or off (kWaitCursorMessage to the main window).
void SetWaitCursor(bool busy);

// ---- Main menu ----------------------------------------------------------------

// The main window answers these for its menu bar; each returns 1 when the menu
// holds the item, else 0.
// wParam: the item's command; lParam: 1 enables it, 0 greys it.
inline constexpr UINT kEnableMenuItemMessage = WM_APP + 2;
// lParam: const MenuItemText* (valid during the call only).
inline constexpr UINT kSetMenuItemTextMessage = WM_APP + 3;
struct MenuItemText {
  bool byPosition;       // id is a position in the menu bar, else a command
  uint32_t id;
  const char16_t* text;  // NUL-terminated
};

// Enables or greys the main menu's item of that command; nothing without a
// main window or when the menu does not hold the item. Any thread (another
// thread waits until the UI thread has done it).
void EnableMainMenuCommand(UINT command, bool enable);
// Sets the text of a main menu item; false when the menu does not hold it.
bool SetMainMenuText(bool byPosition, uint32_t id, std::u16string_view text);

// ---- Toolbar and status bar ------------------------------------------------

// The toolbar and the status bar of the main window, or null.
extern HWND MainToolbar;
extern HWND MainStatusBar;

// wParam: the button's command; lParam: 1 hides it, 0 shows it again in its place.
inline constexpr UINT TB_HIDEBUTTON = WM_USER + 4;

// wParam: the button's command; returns 1 while it is hidden, 0 while it shows
// (or when the toolbar has no such button).
inline constexpr UINT TB_ISBUTTONHIDDEN = WM_USER + 12;

// Mode 0 shows the button of that command, mode 1 hides it; any other mode and
// a missing toolbar do nothing. Posted: it takes effect when the toolbar next
// handles its messages.
void ShowToolbarButton(HWND toolbar, UINT command, int mode);
// True when the toolbar holds a button of that command and it shows; sent, so
// it sees the requests the toolbar has handled so far.
bool IsToolbarButtonShown(HWND toolbar, UINT command);

// ---- Status bar -------------------------------------------------------------

inline constexpr UINT_PTR kStatusBarId = 31200;
inline constexpr int kStatusBarParts = 7;

// Requests of the status bar. Part numbers are 0 .. 6.
// wParam: number of parts; lParam: const int32_t* right edges (-1 = to the edge).
inline constexpr UINT SB_SETPARTS = WM_USER + 4;
// wParam: number of edges wanted; lParam: int32_t* out; returns the part count.
inline constexpr UINT SB_GETPARTS = WM_USER + 6;
// wParam: part (low byte); lParam: const char16_t*, NUL-terminated.
inline constexpr UINT SB_SETTEXTW = WM_USER + 11;
// wParam: part; returns the length of its text in UTF-16 units.
inline constexpr UINT SB_GETTEXTLENGTHW = WM_USER + 12;
// wParam: part; lParam: std::u16string* that receives the text (the request
// carries the string object, so no reader can overrun a buffer); returns its length.
inline constexpr UINT SB_GETTEXTW = WM_USER + 13;
// wParam: part; lParam: icon resource id, 0 for none.
inline constexpr UINT SB_SETICON = WM_USER + 15;
// wParam: part; returns the part's icon resource id (0 for none).
inline constexpr UINT SB_GETICON = WM_USER + 20;

// A click on a part: WM_NOTIFY to the status bar's parent, wParam = kStatusBarId,
// lParam = const StatusBarNotify* (valid during the call only).
inline constexpr UINT NM_CLICK = static_cast<UINT>(-2);
struct StatusBarNotify {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
  uint32_t part;
};

// Icons the status bar parts show.
inline constexpr int kIconUser = 188;
inline constexpr int kIconLocked = 236;
inline constexpr int kIconLinkActivity = 237;
inline constexpr int kIconNormal = 216;
inline constexpr int kIconFaults = 217;
inline constexpr int kIconIpServersUp = 450;
inline constexpr int kIconIpServersFault = 451;
inline constexpr int kIconPeerConnected = 348;
inline constexpr int kIconPeerDisconnected = 349;
inline constexpr int kIconSatelliteConnected = 32077;
inline constexpr int kIconSatelliteDisconnected = 339;
inline constexpr int kIconModemConnected = 408;
inline constexpr int kIconModemDisconnected = 413;

// Writes a part of MainStatusBar (nothing when there is no status bar).
void SetStatusBarText(int part, std::u16string_view text);
void SetStatusBarIcon(int part, int iconId);
// The text of a part of MainStatusBar ("" when there is none).
std::u16string StatusBarText(int part);
// The last text SetStatusBarText wrote to a part, read under a lock of its
// own: for worker threads, which must not wait on the UI thread.
std::u16string StatusBarTextCopy(int part);

// Right edges of the seven parts for a client width: part k (0 .. 5) ends at
// (k + 1) * width / 7, part 6 runs to the right edge (-1).
std::array<int32_t, kStatusBarParts> StatusBarPartEdges(uint16_t clientWidth);

// The icon a client station shows beside a text of its server station's
// status bar (parts 2 .. 6), or 0 for none.
int StatusIconForServerText(int part, std::u16string_view text);
