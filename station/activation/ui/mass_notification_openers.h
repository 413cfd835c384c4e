// What the composer's message page and the hot keys window ask of the
// mass-notification session, whose windows sit in the integrations' ui folder
// above this one. The shell fills the table at start-up
// (RegisterActivationWindowOpeners); until then an entry left null does
// nothing. UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"
#include "station/core/base_record.h"

// What the page asks of the session dialog (175) and where the answer goes.
struct MassNotificationSessionRequest {
  uint8_t kind = 0;  // 1: choose recipients; 6: deliver the template and custom-response lists
  // Kind 1: 255 entries; the chosen recipients, an empty name after the last.
  MassNotificationRecipient* recipients = nullptr;
  // Kind 6: the server's names, each list separated by ";" (at most 65,535 bytes).
  std::string* templateNames = nullptr;
  std::string* customResponses = nullptr;
};
inline constexpr uint8_t kSessionChooseRecipients = 1;
inline constexpr uint8_t kSessionDeliverLists = 6;
inline constexpr uint32_t kSessionRecipientEntries = 255;

struct MassNotificationOpeners {
  // MassNotificationSessionDialogProc: runs the session dialog modally over
  // owner; above 0 done, below 0 the server did not answer, 0 nothing was done.
  int32_t (*sessionDialog)(HWND owner, MassNotificationSessionRequest* request);
  // FetchMassNotificationRecipients: focuses an open session window (1), else
  // fetches the server's users and groups through it; its result.
  int32_t (*fetchRecipients)();
};

// The table; all null until filled.
MassNotificationOpeners& MassNotificationWindows();
