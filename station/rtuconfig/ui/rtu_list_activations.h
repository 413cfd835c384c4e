// What the RTU list asks of the activation, which sits above it: the status
// window of the selected RTU and one function to the all-call. The shell fills
// the table at start-up (RegisterRtuListOpeners); until then an entry left null
// does nothing. UI thread.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

struct RtuListActivations {
  // OpenStatusWindow: opens or focuses the window of SelectedRtu's family over parent.
  int32_t (*openStatusWindow)(HWND parent);
  // ActivateFunctionOnRtu: function code to RTU number (or group address), logged under name.
  uint32_t (*activateFunction)(HWND window, uint8_t code, uint32_t number, const char16_t* name);
};

// The table; all null until filled.
RtuListActivations& RtuListActivationCalls();
