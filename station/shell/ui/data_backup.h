// Backup (command 220) and restore (command 108) of the station's data and
// templates folders. A backup holds the folders "data" and "templates" side
// by side, which is what a restore expects. UI thread.
#pragma once

#include <string>

#include "platform/win_types.h"

// Asks for a folder and copies the data and templates folders into it.
void BackupDataFiles(HWND owner);
// Asks for a folder holding "data" and "templates", copies them over the
// station's own and shuts the station down (WM_USER+4) so that the next start
// reads them. A folder without both copies nothing; once a copy has begun the
// station shuts down even when it failed, as its files may be half replaced.
void RestoreDataFiles(HWND owner);

// Copies the folder source with everything in it into target (made when
// missing), replacing files of the same name. False on the first failure, and
// when either folder lies within the other.
bool CopyFolderInto(const std::string& source, const std::string& target);
