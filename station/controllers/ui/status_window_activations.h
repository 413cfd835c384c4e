// What the status windows ask of the activation, which sits above them: the
// window of the newly selected RTU's family, one function to an RTU, the
// function-selection dialog and the parent a step re-opens over. The shell
// fills the table at start-up (RegisterStatusWindows); until then an entry
// left null does nothing. UI thread.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

class QWidget;

struct StatusWindowActivations {
  // OpenStatusWindow: closes the other families' windows and opens or focuses
  // the window of SelectedRtu's family over parent.
  int32_t (*openStatusWindow)(HWND parent);
  // ActivateFunctionOnRtu: function code to RTU number, logged under name.
  uint32_t (*activateFunction)(HWND window, uint8_t code, uint32_t number, const char16_t* name);
  // The modal function-selection dialog (36072) for RTU number over parent.
  int (*selectFunction)(QWidget* parent, uint32_t rtuNumber);
  // The parent last given to OpenStatusWindow (StatusWindowParent), read and set.
  HWND (*stepParent)();
  void (*setStepParent)(HWND parent);
};

// The table; all null until filled.
StatusWindowActivations& StatusActivations();
