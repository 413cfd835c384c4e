// What the hot keys window asks of the mass-notification session, whose
// windows sit in the integrations' ui folder above this one (the composer's
// message page runs its sessions through station/core's runner). The shell fills the table at start-up
// (RegisterActivationWindowOpeners); until then an entry left null does
// nothing. UI thread.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

struct MassNotificationOpeners {
  // FetchMassNotificationRecipients: focuses an open session window (1), else
  // fetches the server's users and groups through it; its result.
  int32_t (*fetchRecipients)();
};

// The table; all null until filled.
MassNotificationOpeners& MassNotificationWindows();
