// The program's own file version and its entry in varnett.ini.
#pragma once

#include <cstddef>

// Copies the program's file version (for example "0.1.0"), cut to size - 1
// characters and terminated; nothing is written when size is 0.
void GetOwnFileVersion(char* dest, size_t size);

// Writes the program's file version to [system] "Version" of varnett.ini in
// the data folder (start-up data conversion).
void WriteVersionSetting();
