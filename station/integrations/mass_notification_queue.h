// The mass-notification message queue (module "plexnote"): one in-memory ring
// of 256 entries that activations with a message, system-alarm notices, IP
// speaker inputs and the logged events the notification groups chose fill,
// and that main-window timer 6 empties one entry per session run, strictly
// one after another. Nothing of the ring is saved.
//
// Writers run on any thread (the system log logs from workers); one lock
// covers both indexes and the entries. The timer and the shutdown send run
// on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/messages.h"
#include "station/core/base_record.h"
#include "station/core/mass_notification_request.h"
#include "station/core/system_log_record.h"

inline constexpr UINT_PTR kMassNotificationTimer = 6;
inline constexpr uint32_t kMassNotificationRingSize = 256;

// One waiting message: a copy of a request.
struct MassNotificationEntry {
  uint8_t op;
  uint8_t priority;
  char text[4000];
  char subject[256];
  MassNotificationRecipient recipients[kMassNotificationRecipients];
  uint8_t lifetime;  // hours, 0 .. 255
  uint8_t noSnooze;
  char customResponse[256];
};

// The ring's entries (allocated once, at the first use) and its indexes:
// empty when they are equal; at most 255 entries wait.
extern MassNotificationEntry* MassNotificationRing;
extern uint8_t MassNotificationWriteIndex;
extern uint8_t MassNotificationReadIndex;

// The queue's entries. Callers of other folders reach them through the
// notice table (station/core/notice_table.h), which the e-mail module's
// RegisterNoticeSenders fills with these, under the same names outside this
// namespace (station/logs/notice_services.h).
namespace plexnote {
// Copies the request into the ring when the transport is the
// mass-notification server and the first recipient has a name. With 255
// waiting the request is refused with an error-log line.
void QueueMassNotification(const MassNotificationRequest* request);
// One notice per notification group whose filter lets the record's event
// through, with the settings last saved.
void QueueAlarmMassNotification(const SystemLogRecord& rec);
}  // namespace plexnote

// Timer 6: sends the entry at the read index through one session, then
// re-arms itself at 250 ms; warns once at a time when the send failed. While
// another session runs the entry waits for the next tick.
void MassNotificationTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
// The shutdown send: the next waiting entry at once, without a warning.
void SendNextMassNotification();

// For the tests: the entries waiting, and the ring emptied.
size_t MassNotificationsWaiting();
void ClearMassNotificationRing();
