// One message or one exchange for the mass-notification server: what callers
// hand to the queue (QueueMassNotification) and what a session run takes. The
// pointers belong to the caller; the queue copies what it keeps.
//
// Every session runs through one runner that the integrations' windows set at
// start-up: the queue's timer, the shutdown send, the compose command, the
// composer's message page and the input options dialog all call
// RunMassNotificationSession, so that one session at a time is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win_types.h"
#include "station/core/base_record.h"

inline constexpr uint32_t kMassNotificationRecipients = 256;
inline constexpr size_t kMassNotificationListBuffer = 65536;  // templates and responses of op 6

// Recipient kinds (MassNotificationRecipient::id).
inline constexpr uint32_t kRecipientUser = 188;
inline constexpr uint32_t kRecipientGroup = 189;
inline constexpr uint32_t kRecipientTemplate = 190;
inline constexpr uint32_t kRecipientStoredTemplate = 1544;  // sent unchanged; only as the first entry

// Session operations.
inline constexpr uint8_t kSessionSend = 0;
inline constexpr uint8_t kSessionChoose = 1;
inline constexpr uint8_t kSessionCompose = 2;
inline constexpr uint8_t kSessionNone = 3;
inline constexpr uint8_t kSessionSilence = 4;
inline constexpr uint8_t kSessionTestLogin = 5;
inline constexpr uint8_t kSessionFetchLists = 6;

struct MassNotificationRequest {
  uint8_t op;        // session operation; every queued message uses 0
  uint8_t priority;  // 'H', 'M' or 'L'
  const char* text;
  const char* subject;  // "~": no subject
  // 256 entries, ending at the first empty name. Op 1 refills the first 255:
  // its caller passes writable storage.
  const MassNotificationRecipient* recipients;
  uint32_t lifetime;  // hours
  uint8_t noSnooze;   // 1: the recipients may not snooze the message
  // Op 6: 64 KiB the session fills with the ";"-separated template names; else null.
  char* templatesOut;
  // The custom response set's name; op 6: 64 KiB (writable) the session fills
  // with the ";"-separated custom responses.
  const char* customResponse;
};

// Runs one session modally over owner: the last library call's value
// (non-zero done, 0 refused or nothing done), -1 no answer or an error reply
// (also when the library or one of its functions is missing), 85 a composed
// message whose creation was never confirmed.
using MassNotificationSessionRunner = int32_t (*)(HWND owner, MassNotificationRequest* request);

// Sets the runner (start-up; null removes it). UI thread.
void SetMassNotificationSessionRunner(MassNotificationSessionRunner runner);
// Runs a session through the runner; -1 (no answer) while none is set.
int32_t RunMassNotificationSession(HWND owner, MassNotificationRequest* request);
// Op 6: the server's template names and custom responses (";"-separated,
// each list empty when the server did not answer); the session's result.
int32_t FetchMassNotificationLists(HWND owner, std::string& templates, std::string& responses);
