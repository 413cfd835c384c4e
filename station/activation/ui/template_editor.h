// The activation editor (dialog 24913) as its callers open it: the hot-keys
// window and the templates dialog hand it a copy of a record, which it edits
// in place.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "station/activation/activation_record.h"

// Runs the editor modally over owner on record (a template when its marker
// is "template", else a hot key). 1 after Save (record holds the edit), 0
// after Quit (record as the pages left it; callers then discard it).
int32_t TemplateEditorDialogProc(HWND owner, ActivationRecord* record);
