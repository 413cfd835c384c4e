// The Digital Voice dialog of the general-parameters window (the intercom
// dialog is station/audio/ui/intercom_dialog.h).
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// Stand-in: the Digital Voice dialog replaces this. Runs dialog 268 modally
// (the voice messages of voice.txt and their upload); its result.
int32_t DigitalVoiceDialogProc(HWND owner);
