#include "station/link/security_key_dialog_stand_in.h"

#include "station/core/stand_in_journal.h"

// Stand-in: the link key management replaces this.
void RunSecurityKeyDialog(HWND) { RecordStandInCall("RunSecurityKeyDialog"); }
