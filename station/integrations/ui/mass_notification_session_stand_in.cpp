#include "station/integrations/ui/mass_notification_session_stand_in.h"

#include <string>

#include "station/core/stand_in_journal.h"

// Stand-in: the mass-notification session dialog replaces this.
int32_t MassNotificationSessionDialogProc(HWND, MassNotificationSessionRequest* request) {
  RecordStandInCall("MassNotificationSessionDialogProc(" + std::to_string(request != nullptr ? request->kind : 0) +
                    ")");
  return 0;
}
