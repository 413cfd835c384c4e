// The public-address window (dialog 206) as the activation sources open it:
// the hot keys, the templates, the manual and quick activations, the site
// map, the main menu and the remote requests. The window lives above this
// folder, so the windows' layer fills the opener at start-up
// (RegisterPublicAddressWindow, station/shell/ui/window_openers.h) and the
// sources call through it. UI thread.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "station/activation/activation_record.h"

// Closes an open PA window without asking, then runs the window modally over
// parent with the record (or none) and the pre-tone file (or none); 0.
using PublicAddressOpener = int32_t (*)(HWND parent, const ActivationRecord* record, const char* preTone);

// Sets (or, with null, empties) the opener.
void SetPublicAddressOpener(PublicAddressOpener opener);

// The opener's result; without an opener (a headless station, the logic's
// tests) the request is logged and dropped, and 0.
int32_t OpenPublicAddressDialog(HWND parent, const ActivationRecord* record, const char* preTone);
