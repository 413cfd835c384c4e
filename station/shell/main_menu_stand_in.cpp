#include "station/shell/main_menu_stand_in.h"

#include <string>

#include "station/link/stand_in_journal.h"

// Stand-in: the main window's commands and menus replace this.
LRESULT MainWindowCommand(HWND, WPARAM wParam, LPARAM) {
  // The low word of wParam is the command number; the high word, a notification code, is masked
  // off.
  RecordStandInCall("MainWindowCommand(" + std::to_string(wParam & 0xFFFF) + ")");
  return 0;
}
void SetMainMenuStates(HWND) { RecordStandInCall("SetMainMenuStates"); }
void EnableMainMenuItem(HWND, UINT command, bool enable) {
  RecordStandInCall("EnableMainMenuItem(" + std::to_string(command) + ", " + std::to_string(enable) + ")");
}
