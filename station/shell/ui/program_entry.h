// The program's entry: the station role and folders, the data folder's
// preparation, the main ini settings and the language file, the one instance
// per role, then the main window and the message loop.
#pragma once

#include <string>

// The role of this machine's station, a machine-wide setting outside the
// station folder: [station] "role" of station_role.ini in the application-data
// root, "client" for a client station, anything else (or no file) a server
// station. Read once at start; it does not change while the program runs.
inline constexpr char kStationRoleFile[] = "station_role.ini";
bool ReadStationRoleIsClient();

// The station folder of a role below the application-data root.
std::string StationFolderForRole(bool client);

// Sets the station folder and its six sub-folders from the role and creates
// them (an existing folder is no error).
void SetStationFolders(bool client);

// Server station: reads [encryption] "mode", [system] "UTC Time",
// "DisablePolling" and "Watchdog" of varnett.ini and writes each value back,
// so every key is present after the first start; a missing varnett.ini is
// created with the first-start keys. Then protects the stored secrets and
// creates rtu.ini and orvalent.ini as empty UTF-16 files when missing.
void LoadIniSettings();

// The program: runs the start-up, the message loop (Qt's, through the
// adapter installed by InstallQtMessageLoop) and returns the exit code: 0
// after an early refusal, 2 when the main window cannot be created, else the
// quit message's code. The command line is ignored.
int WinMain();

// Registering a window class means nothing under Qt (the class icon, 161 or
// 462 by role, is set by CreateMainWindow); kept for the entry's order.
int RegisterMainWindowClass();
