// What the RTU list asks of the site map window, which is the shell's: the
// shell fills the table at start-up (RegisterRtuListOpeners); until then an
// entry left null does nothing. UI thread.
#pragma once

#include "platform/win_types.h"

struct SiteMapCalls {
  // DrawMapSites: draws the dot of every slot of the open map window.
  void (*drawSites)(HWND map);
};

// The table; all null until filled.
SiteMapCalls& SiteMapWindowCalls();
