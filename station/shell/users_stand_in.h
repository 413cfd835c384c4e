// The current user and the login timer, as the main window uses them.
#pragma once

#include <cstdint>

#include "platform/messages.h"
#include "station/core/users.h"

// Stand-in: users, rights and login replace these (declared in
// station/core/users.h). No user accounts exist yet, so the open-access user is
// current and holds Global Administrator.
// Seconds of login time left for the current user; the login timer counts it
// down and requests the login when it ends.
extern int32_t LoginTimeLeft;
// Stand-in: users, rights and login replace this. Timer 7 (1 s).
void LoginTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
