// The programming upload of an RTU: its programming image built from the
// record, its tone file and its section of rtu.ini, sent over the link.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// Programs the RTU at SelectedRtu; owner is the window that shows the
// progress, or null for a remote request. The callers do not use the result.
int32_t ProgramRtu(HWND owner);
