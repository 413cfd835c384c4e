// Manual Activation (dialog 146) and Select Site(s) (dialog 151), as the main
// window, the map, the hot keys, the wizard and the public-address dialog
// open them.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "station/activation/activation_record.h"

// Opens Manual Activation modally over the parent when none exists, else
// restores the one that exists.
void ShowManualActivation(HWND parent);
// Runs Select Site(s) modally over the owner. record null: a live
// announcement is started; else the selection may be handed back in it.
// 1 when the activation was started and its frames sent, or the record
// handed back; 0 when closed, refused or the wait ran out.
int32_t SelectSitesDialogProc(HWND owner, ActivationRecord* record);
