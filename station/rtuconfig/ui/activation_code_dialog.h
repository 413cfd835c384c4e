#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"

// Runs the activation-code editor (dialog 5000, ActivationCodeDialogProc)
// modally for SelectedRtu; its result. UI thread.
int32_t RunActivationCodeDialog(HWND owner);
