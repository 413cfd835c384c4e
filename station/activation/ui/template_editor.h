// The activation editor (dialog 24913) as the hot-keys window and the
// templates dialog open it.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "station/activation/activation_record.h"

// Runs the editor modally over the owner on the record, which it changes in
// place (also when a Save is refused): 1 after a successful Save, 0 after
// Quit. The record is a template when its marker is "template", else a hot key.
int32_t TemplateEditorDialogProc(HWND owner, ActivationRecord* record);
