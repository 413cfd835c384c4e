#include "station/rtuconfig/ui/program_dialog_openers.h"

#include "station/core/stand_in_journal.h"
#include "station/rtuconfig/ui/siren_program_dialog.h"

namespace {

int OrvalentFunctionsStandIn(QWidget*) {
  RecordStandInCall("OrvalentFunctionsDialogProc");
  return 0;
}
int RelayTimingStandIn(QWidget*, bool, uint32_t*) {
  RecordStandInCall("RelayTimingDialogProc");
  return 0;
}

}  // namespace

ProgramDialogOpeners& ProgramDialogs() {
  static ProgramDialogOpeners openers{&OrvalentFunctionsStandIn, &RelayTimingStandIn, &SirenProgramDialogProc};
  return openers;
}
