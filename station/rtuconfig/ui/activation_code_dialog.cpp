#include "station/rtuconfig/ui/activation_code_dialog.h"

#include "station/link/stand_in_journal.h"

// Stand-in: the activation-code editor replaces this.
int32_t RunActivationCodeDialog(HWND) {
  RecordStandInCall("RunActivationCodeDialog");
  return 0;
}
