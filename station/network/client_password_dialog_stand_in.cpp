#include "station/network/client_password_dialog_stand_in.h"

#include "station/link/stand_in_journal.h"

// Stand-in: the remote-client access list replaces this.
int32_t RunClientPasswordDialog(HWND) {
  RecordStandInCall("RunClientPasswordDialog");
  return 0;
}
