// What System Setup asks of the remote API.
#pragma once

#include "platform/win_types.h"

// Stand-in: the remote API's publishers replace this. Queues push event type 8
// (system configuration changed).
void PublishSystemConfig();
// Stand-in: the REST API settings dialog (32196) replaces this: runs it modally over owner.
void RunRestSettingsDialog(HWND owner);
