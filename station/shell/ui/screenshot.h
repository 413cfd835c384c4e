// A picture of the main window for the documentation: with OSSARY_SCREENSHOT
// set to a file path, the program saves the main window as a PNG there once it
// has started, then shuts down in order.
#pragma once

#include <string>

#include "platform/win_types.h"

void ScheduleMainWindowScreenshot(HWND mainWindow, std::string path);
