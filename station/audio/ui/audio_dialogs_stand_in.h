// The intercom and text-to-speech settings dialogs, as the main window's
// commands open them, and the voice-message picker of the composer.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// Stand-in: the intercom dialog replaces this. Runs dialog 273 modally; 1 in
// its call-request form (a unit's call request), 0 in its ordinary form.
void RunIntercomDialog(HWND owner, int32_t callRequest);
// Stand-in: the text-to-speech settings dialog replaces this (dialog 402, modal).
void RunTtsSettingsDialog(HWND owner);
// Stand-in: the Dynamic Voice Picker replaces this. Runs dialog 340 modally
// on 20 voice-message numbers: OK (1) stores at most 19 numbers followed by
// zeros, Cancel (0) leaves them unchanged. Until then it is cancelled.
int32_t DynamicVoicePickerDialogProc(HWND owner, uint16_t selection[20]);
// Stand-in: the Digital Voice dialog replaces this. Runs dialog 268 modally
// (the voice messages of voice.txt and their upload); its result.
int32_t DigitalVoiceDialogProc(HWND owner);
// Stand-in: the input-options dialog replaces this. Runs dialog 277 modally
// for RTU rtuNumber (rtu.ini "input_polarity1".."input_polarity16"); its result.
int32_t InputOptionsDialogProc(HWND owner, uint32_t rtuNumber);
