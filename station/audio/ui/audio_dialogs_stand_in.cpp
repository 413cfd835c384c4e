#include "station/audio/ui/audio_dialogs_stand_in.h"

#include <string>

#include "station/core/stand_in_journal.h"

// Stand-in: the intercom dialog replaces this.
void RunIntercomDialog(HWND, int32_t callRequest) {
  RecordStandInCall("RunIntercomDialog(" + std::to_string(callRequest) + ")");
}
