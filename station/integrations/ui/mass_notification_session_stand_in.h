// The mass-notification session dialog (175) that the composer's message page
// asks for the server's lists and for a choice of recipients.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"
#include "station/core/base_record.h"

// What the page asks of the session and where the answer goes.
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

// Stand-in: the mass-notification session dialog replaces this. Runs dialog
// 175 modally over the owner: above 0 done, below 0 the server did not
// answer, 0 nothing was done. Until then nothing is done.
int32_t MassNotificationSessionDialogProc(HWND owner, MassNotificationSessionRequest* request);
