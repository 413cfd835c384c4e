// Mail hand-off: the eight Simple MAPI functions the e-mail library calls, as
// a table in our own types. Linux has no Simple MAPI, so no provider is
// installed and MapiInstalled() answers false; tests install a fake provider.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Recipient classes and the result codes the library tells apart.
inline constexpr uint32_t kMailOriginator = 0;
inline constexpr uint32_t kMailTo = 1;
inline constexpr uint32_t kMailCc = 2;
inline constexpr uint32_t kMailBcc = 3;
inline constexpr uint32_t kMailSuccess = 0;
inline constexpr uint32_t kMailUserAbort = 1;
inline constexpr uint32_t kMailNoMessages = 16;

// Logon flags.
inline constexpr uint32_t kMailLogonUi = 0x1;
inline constexpr uint32_t kMailNewSession = 0x2;

struct MailRecipient {
  uint32_t reserved = 0;
  uint32_t recipClass = 0;
  const char* name = nullptr;
  const char* address = nullptr;
  uint32_t entryIdSize = 0;
  const void* entryId = nullptr;
};

struct MailFile {
  uint32_t reserved = 0;
  uint32_t flags = 0;
  uint32_t position = 0;
  const char* pathName = nullptr;
  const char* fileName = nullptr;
  const void* fileType = nullptr;
};

struct MailMessage {
  uint32_t reserved = 0;
  const char* subject = nullptr;
  const char* noteText = nullptr;
  const char* messageType = nullptr;
  const char* dateReceived = nullptr;
  const char* conversationId = nullptr;
  uint32_t flags = 0;
  MailRecipient* originator = nullptr;
  uint32_t recipCount = 0;
  MailRecipient* recips = nullptr;
  uint32_t fileCount = 0;
  MailFile* files = nullptr;
};

using MailSession = uintptr_t;

// The provider's functions, in the order the library resolves them.
struct MailProvider {
  uint32_t (*logon)(uintptr_t uiParam, const char* profile, const char* password, uint32_t flags,
                    uint32_t reserved, MailSession* session) = nullptr;
  uint32_t (*logoff)(MailSession session, uintptr_t uiParam, uint32_t flags, uint32_t reserved) = nullptr;
  uint32_t (*sendMail)(MailSession session, uintptr_t uiParam, MailMessage* message, uint32_t flags,
                       uint32_t reserved) = nullptr;
  uint32_t (*resolveName)(MailSession session, uintptr_t uiParam, const char* name, uint32_t flags,
                          uint32_t reserved, MailRecipient** recipient) = nullptr;
  uint32_t (*freeBuffer)(void* buffer) = nullptr;
  uint32_t (*readMail)(MailSession session, uintptr_t uiParam, const char* messageId, uint32_t flags,
                       uint32_t reserved, MailMessage** message) = nullptr;
  uint32_t (*findNext)(MailSession session, uintptr_t uiParam, const char* messageType, const char* seedId,
                       uint32_t flags, uint32_t reserved, char* messageId) = nullptr;
  uint32_t (*deleteMail)(MailSession session, uintptr_t uiParam, const char* messageId, uint32_t flags,
                         uint32_t reserved) = nullptr;
};

// Installs a provider for the whole process (nullptr removes it). The caller
// keeps it alive until it is removed again.
void InstallMailProvider(const MailProvider* provider);
// Whether a mail provider is installed (the system's "MAPI installed" answer).
bool MapiInstalled();
// The installed provider, or nullptr.
const MailProvider* CurrentMailProvider();

// Debug output of the mail code (standard error unless a sink is installed).
using MailTraceSink = void (*)(std::string_view text);
void SetMailTraceSink(MailTraceSink sink);
void MailTrace(std::string_view text);

}  // namespace platform
