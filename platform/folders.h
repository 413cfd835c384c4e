// Where the station's folders are.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The machine-wide application-data root: $OSSARY_APPDATA when set, else
// /var/lib/ossary when it exists and is writable (or can be created), else
// $XDG_DATA_HOME/ossary (or ~/.local/share/ossary). Created when missing.
// Read again at every call, so tests may point it elsewhere.
std::string AppDataRoot();

// The program folder: where the loadable libraries and the program-folder files
// lie. $OSSARY_PROGRAM_DIR when set, else the value given to SetProgramFolder,
// else the current directory at the first call.
std::string ProgramFolder();
void SetProgramFolder(std::string folder);

// Joins two path pieces with exactly one '/' between them; either may be empty.
std::string JoinPath(std::string_view a, std::string_view b);

// Creates a folder and its parents; an existing folder is no error.
bool CreateFolder(const std::string& path);

}  // namespace platform
