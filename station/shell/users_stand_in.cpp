#include "station/shell/users_stand_in.h"

#include "station/link/stand_in_journal.h"

int32_t LoginTimeLeft = 0;

// Stand-in: users, rights and login replace this.
bool CurrentUserHasRight(UserRight) { return true; }
void ClearCurrentUser() { RecordStandInCall("ClearCurrentUser"); }
void LoginTimerProc(HWND, UINT, UINT_PTR, DWORD) { RecordStandInCall("LoginTimerProc"); }
