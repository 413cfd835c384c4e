#include "station/audio/ui/audio_dialogs_stand_in.h"

#include <string>

#include "station/core/stand_in_journal.h"

// Stand-in: the Digital Voice dialog replaces this.
int32_t DigitalVoiceDialogProc(HWND) {
  RecordStandInCall("DigitalVoiceDialogProc");
  return 0;
}
