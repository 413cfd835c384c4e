#include "station/shell/log_menus_stand_in.h"

#include <string>

#include "station/link/stand_in_journal.h"

// Stand-in: the main window's menus replace this.
void EnableLogMenus(HWND, bool enable) { RecordStandInCall("EnableLogMenus(" + std::to_string(enable) + ")"); }
