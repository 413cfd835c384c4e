#include "station/link/stand_in_journal.h"
#include "station/shell/login.h"

// Stand-in: users, rights and login replace these.
void LogoutAndLogin(HWND) { RecordStandInCall("LogoutAndLogin"); }
void RunUserSetupDialog(HWND) { RecordStandInCall("RunUserSetupDialog"); }
