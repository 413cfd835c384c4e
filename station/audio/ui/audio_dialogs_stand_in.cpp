#include "station/audio/ui/audio_dialogs_stand_in.h"

#include <string>

#include "station/core/stand_in_journal.h"

// Stand-in: the intercom and text-to-speech settings dialogs replace these.
void RunIntercomDialog(HWND, int32_t callRequest) {
  RecordStandInCall("RunIntercomDialog(" + std::to_string(callRequest) + ")");
}
void RunTtsSettingsDialog(HWND) { RecordStandInCall("RunTtsSettingsDialog"); }

// Stand-in: the Dynamic Voice Picker replaces this.
int32_t DynamicVoicePickerDialogProc(HWND, uint16_t[20]) {
  RecordStandInCall("DynamicVoicePickerDialogProc");
  return 0;
}

// Stand-in: the Digital Voice and input-options dialogs replace these.
int32_t DigitalVoiceDialogProc(HWND) {
  RecordStandInCall("DigitalVoiceDialogProc");
  return 0;
}
int32_t InputOptionsDialogProc(HWND, uint32_t rtuNumber) {
  RecordStandInCall("InputOptionsDialogProc(" + std::to_string(rtuNumber) + ")");
  return 0;
}
