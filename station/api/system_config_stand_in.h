// What System Setup asks of the remote API.
#pragma once

#include "platform/win_types.h"
#include "station/api/publishers.h"  // PublishSystemConfig

// Stand-in: the REST API settings dialog (32196) replaces this: runs it modally over owner.
void RunRestSettingsDialog(HWND owner);
