// The mass-notification session dialog (175) that the composer's message page
// asks for the server's lists and for a choice of recipients, through the
// activation windows' table (station/activation/ui/mass_notification_openers.h).
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "station/activation/ui/mass_notification_openers.h"

// Stand-in: the mass-notification session dialog replaces this. Runs dialog
// 175 modally over the owner: above 0 done, below 0 the server did not
// answer, 0 nothing was done. Until then nothing is done.
int32_t MassNotificationSessionDialogProc(HWND owner, MassNotificationSessionRequest* request);
