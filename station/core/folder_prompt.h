// The operator's choice of a folder.
#pragma once

#include <cstdint>

// Shows the folder picker, owned by the main window, with an 8-bit title.
// Non-zero with the chosen folder's full path in path (a buffer of at least
// 260 bytes); 0 when the operator cancels or the path does not fit 260 bytes.
int32_t BrowseForFolder(const char* title, char* path);
