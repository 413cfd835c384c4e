// Map Setup (dialog 107), as System Setup's menu opens it.
#pragma once

#include "platform/win_types.h"

// Stand-in: Map Setup replaces this: runs it modally over owner.
void RunMapSetupDialog(HWND owner);
