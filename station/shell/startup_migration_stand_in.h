// The start-up migration of the station's data: the steps the program entry
// and the main window's creation call before anything uses the data files.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
// ConvertHotkeyFile and the converters the start-up calls.
#include "station/shell/data_file_conversion.h"

// Stand-in: the start-up migration of folders and data files replaces this.
// One-time move of an old installation's folders (server station).
void MigrateDataFolder();
// Stand-in: the start-up migration replaces this. Moves the first-run files
// from the program folder into the data folder (server station).
void MoveFirstRunFiles();
// Stand-in: the start-up migration replaces this. Deletes u2008 and every
// *.dat, *.ini and *.txt of the folder (client station); 0 when done, else
// the count of files that could not be deleted.
int32_t DeleteDataFiles(const char* folder);
// Stand-in: the start-up migration replaces this. Reads base.dat into
// StartupSettings and ActiveSettings. A base.dat that cannot be opened, or of
// an older layout (not converted here), is reported and shuts the station
// down (WM_USER+4) without changing the file. A current record is followed by
// the conversions of every start (voice.txt, the system-alarm definitions,
// the templates, the alarm schedule, alertassist.ini).
void ConvertDataFiles();
// Stand-in: the start-up migration replaces this. Moves the site-map pictures
// into the data folder.
void MoveMapBitmaps();
// Stand-in: the start-up migration replaces this. Creates rtu.dat from rtu.dfl
// when it is missing and the RTU count is at least 1, then brings it to the
// RTU count (SyncRtuFile); a file that is not made of whole records of the
// current size is reported and left as it is. Returns 1.
int32_t ConvertRtuFile(HWND mainWindow);
