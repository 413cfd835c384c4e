#include "station/rtuconfig/ui/config_dialog.h"

#include "station/link/stand_in_journal.h"

// Stand-in: the RTU Configuration dialog replaces this.
int32_t RunConfigDialog(HWND) {
  RecordStandInCall("RunConfigDialog");
  return 0;
}
