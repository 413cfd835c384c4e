#include "station/rtuconfig/ui/program_dialog_openers.h"

#include "station/core/missing_service.h"
#include "station/rtuconfig/ui/siren_program_dialog.h"

namespace {

// The program always registers the speakers' dialogs; without them nothing
// opens and the gap is logged once.
int NoOrvalentFunctions(QWidget*) {
  LogMissingService("OrvalentFunctionsDialogProc");
  return 0;
}
int NoRelayTiming(QWidget*, bool, uint32_t*) {
  LogMissingService("RelayTimingDialogProc");
  return 0;
}

}  // namespace

ProgramDialogOpeners& ProgramDialogs() {
  static ProgramDialogOpeners openers{&NoOrvalentFunctions, &NoRelayTiming, &SirenProgramDialogProc};
  return openers;
}
