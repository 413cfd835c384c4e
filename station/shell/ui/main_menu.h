// The main window's menu bar (resource 99) and its commands: which command
// needs which right of the current user, what each one opens or does, and the
// menu states that follow the station role and channels. UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "station/core/users.h"

// Builds the menu bar of the main window (a registered QMainWindow), replacing
// an earlier one. Its fourteen entries, in order: Tools, Log, Reports, Map,
// Activate, System Setup, RTU, Orvalent, Note Pad, Logout, System Alarm,
// NQ4100+ IP Status, VarnettIP Status, Help; Tools, Log, Reports, Activate and
// Help drop down. An item sends WM_COMMAND (its command, 0) to the window.
void CreateMainMenu(HWND mainWindow);
// Removes the menu bar.
void DestroyMainMenu();
// Answers the menu requests of station/core/main_window_controls.h
// (kEnableMenuItemMessage, kSetMenuItemTextMessage): 1 when the menu holds the
// item, else 0.
LRESULT HandleMainMenuRequest(UINT msg, WPARAM wParam, LPARAM lParam);

// Answers one WM_COMMAND of the main window. A guarded command the current
// user has no right to shows the access-denied box and does nothing else.
// 0 in every case (a command it does not know is left to the default).
LRESULT MainWindowCommand(HWND mainWindow, WPARAM wParam, LPARAM lParam);
// The right a command needs; none for the commands anyone may give.
std::optional<UserRight> CommandRight(UINT command);

// Sets the menu states (and the toolbar buttons that go with them) that follow
// the station role, the channels and the mass-notification server.
void SetMainMenuStates(HWND mainWindow);
// Enables or greys the menu item of that command; nothing when the menu does
// not hold it.
void EnableMainMenuItem(HWND mainWindow, UINT command, bool enable);

// What the menu shows, for tests: the menu bar's entries left to right, and
// the commands of an entry's drop-down items (empty for a plain entry).
std::vector<std::u16string> MainMenuEntries();
std::vector<UINT> MainMenuDropDown(int position);
// Enables or greys the drop-downs at positions 1 (Log) and 2 (Reports), as the
// login sets them from the View Logs right, and redraws the menu bar.
void EnableLogMenus(HWND mainWindow, bool enable);
// Whether the menu bar's entry at that position is enabled (false without one).
bool MainMenuEntryEnabled(int position);
// The text and state of the item of a command; nullopt when the menu has none.
struct MainMenuItemState {
  std::u16string text;
  bool enabled;
  bool hasPicture;
};
std::optional<MainMenuItemState> MainMenuItem(UINT command);

// The rights check the commands and the close use: CurrentUserHasRight,
// unless a test replaced it (null restores it).
bool HasCommandRight(UserRight right);
void SetCommandRightCheck(bool (*check)(UserRight));

// The dialogs and the login that commands 42, 139, 701, 31207, 172 and the
// update commands open;
// a test may replace them (null restores the real ones), since the modal ones
// would wait for an operator.
struct MainMenuDialogs {
  void (*userSetup)(HWND owner);
  void (*systemSetup)(HWND parent);
  void (*siteMapping)(HWND owner);
  void (*logoutAndLogin)(HWND mainWindow);
  void (*templates)(HWND owner);
  void (*update)(HWND owner, int32_t flavour);  // 36159, 36160 and 216
};
void SetMainMenuDialogs(const MainMenuDialogs* dialogs);
