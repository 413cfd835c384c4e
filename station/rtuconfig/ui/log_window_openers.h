// The log windows that the RTU list opens. They sit in the logs' ui folder,
// beside this one, so the shell fills the table at start-up
// (RegisterRtuListOpeners); until then an entry left null opens nothing. UI thread.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

struct LogWindowOpeners {
  // RunLastCommDialog: the modal RTU Last Communication Times dialog (361) over owner.
  int32_t (*lastCommDialog)(HWND owner);
};

// The table; all null until filled.
LogWindowOpeners& LogWindows();
