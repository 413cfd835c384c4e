/*
 * Each function only records its own name in the journal, so callers can run without a queue or
 * session; the recipient fetch returns 0.
 */
#include "station/integrations/mass_notification_stand_in.h"

#include "station/core/stand_in_journal.h"

HMODULE MassNotificationLibrary = nullptr;

// Stand-in: the mass-notification queue replaces this.
void MassNotificationTimerProc(HWND, UINT, UINT_PTR, DWORD) { RecordStandInCall("MassNotificationTimerProc"); }
void SendNextMassNotification() { RecordStandInCall("SendNextMassNotification"); }
int32_t FetchMassNotificationRecipients() {
  RecordStandInCall("FetchMassNotificationRecipients");
  return 0;
}
