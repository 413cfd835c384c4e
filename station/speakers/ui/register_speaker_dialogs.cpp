/*
 * Enters the Program window and Relay Timing procedures in the table that ProgramDialogs()
 * returns; neither is run here.
 */
#include "station/speakers/ui/register_speaker_dialogs.h"

#include "station/rtuconfig/ui/program_dialog_openers.h"
#include "station/speakers/ui/program_dialogs.h"

void RegisterSpeakerDialogs() {
  ProgramDialogs().orvalentFunctions = &OrvalentFunctionsDialogProc;
  ProgramDialogs().relayTiming = &RelayTimingDialogProc;
}
