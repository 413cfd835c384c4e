// Menu 165 of the report windows as a Qt menu bar: Display Report (1017),
// Print Report (1018), Export (1019) and Quit (123), their texts from the UI
// string table; each item sends WM_COMMAND with its id to the window's handle,
// where HandleReportMenuCommand (station/core/report_menu.h) takes it.
#pragma once

#include "platform/win_types.h"

class QMenuBar;
class QWidget;

namespace report_ui {

// Makes the menu bar on window (as its layout's menu bar when it has one).
// Also installs the Qt report printer.
QMenuBar* AddReportMenu(QWidget* window, HWND handle);
// Sets the item texts again from the UI string table.
void SetReportMenuTexts(QMenuBar* menu);
// Greys the menu while a report runs; Quit stays enabled.
void EnableReportMenu(QMenuBar* menu, bool enabled);

}  // namespace report_ui
