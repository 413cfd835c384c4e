// The audio dialogs that the general-parameters window opens. They sit in the
// audio ui folder, above this one, so the shell fills the table at start-up
// (RegisterRtuListOpeners); until then an entry left null opens nothing. UI thread.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

struct AudioDialogOpeners {
  // DigitalVoiceDialogProc: the modal Digital Voice dialog (268) over owner; its result.
  int32_t (*digitalVoice)(HWND owner);
  // InputOptionsDialogProc: the modal input-options dialog (277) for RTU
  // rtuNumber over owner; its result.
  int32_t (*inputOptions)(HWND owner, uint32_t rtuNumber);
};

// The table; all null until filled.
AudioDialogOpeners& AudioDialogs();
