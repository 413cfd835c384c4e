/*
 * Holds a copy of the provider's function table and one session handle, and sends every mail
 * operation through them. The constructor fills the table, Logon obtains the handle, the other
 * calls pass it on, and the destructor logs off before dropping the table because the logoff call
 * needs it. Provider failures in logoff, sending and name resolution, and a logon refused twice,
 * leave their code in lastError_; finding, reading and deleting report only true or false.
 */
#include "libs/email/core/mapi_connection.h"

#include <cstdio>

std::string MapiLogonPassword;

namespace {

constexpr uint32_t kFindFlags = 0x4080;
constexpr uint32_t kReadSuppressAttachments = 2048;
constexpr uint32_t kSendFlags = 2;
constexpr uint32_t kNoPosition = 0xFFFFFFFFu;
constexpr size_t kMessageIdSize = 513;

// The format must take exactly one %d; longer text is cut to the buffer.
void TraceCode(const char* format, uint32_t code) {
  char text[160];
  std::snprintf(text, sizeof text, format, static_cast<int>(code));
  platform::MailTrace(text);
}

}  // namespace

MapiConnection::MapiConnection() { LoadMapiLibrary(); }

MapiConnection::~MapiConnection() {
  Logoff();
  Unload();
}

void MapiConnection::LoadMapiLibrary() {
  if (!platform::MapiInstalled()) {
    platform::MailTrace("Mapi is not installed on this computer\n");
    return;
  }
  const platform::MailProvider* provider = platform::CurrentMailProvider();
  if (provider == nullptr) return;
  // library_ is set before the check because Unload does nothing while it is null. A table with
  // one function missing is dropped whole, so the other methods need only test library_ and never
  // a single pointer.
  library_ = provider;
  functions_ = *provider;
  if (functions_.logon == nullptr || functions_.logoff == nullptr || functions_.sendMail == nullptr ||
      functions_.resolveName == nullptr || functions_.freeBuffer == nullptr || functions_.readMail == nullptr ||
      functions_.findNext == nullptr || functions_.deleteMail == nullptr) {
    platform::MailTrace("Failed to get one of the functions pointer in MAPI32.DLL\n");
    Unload();
  }
}

// Leaves session_ alone, so an open session must be logged off first; afterwards Logoff can only
// forget the handle without telling the provider.
void MapiConnection::Unload() {
  if (library_ == nullptr) return;
  library_ = nullptr;
  functions_ = platform::MailProvider{};
}

bool MapiConnection::Logon(const char* profile, const char* password, uintptr_t parentWindow) {
  (void)password;  // a profile logon passes the library's setting instead
  if (!IsMapiAvailable()) return false;
  // The new handle overwrites session_, so an open session is closed first. It is gone even if the
  // new logon then fails.
  Logoff();
  // An empty profile counts as none. The logon window is asked for only without a profile and with
  // a parent window to own it.
  const bool withProfile = profile != nullptr && profile[0] != 0;
  uint32_t flags = platform::kMailNewSession;
  uintptr_t uiParent = 0;
  if (!withProfile && parentWindow != 0) {
    flags |= platform::kMailLogonUi;
    uiParent = parentWindow;
  }
  uint32_t result = functions_.logon(uiParent, withProfile ? profile : nullptr,
                                     withProfile ? MapiLogonPassword.c_str() : nullptr, flags, 0, &session_);
  if (result == platform::kMailSuccess) {
    lastError_ = 0;
    return true;
  }
  // A user who cancelled is not asked again through the shared session, and lastError_ does not
  // receive the abort code.
  if (result == platform::kMailUserAbort) return false;
  platform::MailTrace("Failed to logon to MAPI using a new session, trying to acquire a shared one\n");
  // The second try drops profile, password and the new-session flag, but keeps the parent window.
  result = functions_.logon(uiParent, nullptr, nullptr, 0, 0, &session_);
  if (result == platform::kMailSuccess) {
    lastError_ = 0;
    return true;
  }
  // IsLoggedOn looks at the handle alone, so it must be zero after a failure, whatever the calls
  // wrote into it.
  session_ = 0;
  TraceCode("Failed to logon to MAPI using a shared session, Error:%d\n", result);
  lastError_ = result;
  return false;
}

// False means only that no session was open. If the provider refuses, the code is kept in
// lastError_, but the handle is dropped all the same and the result is true.
bool MapiConnection::Logoff() {
  if (!IsLoggedOn()) return false;
  const uint32_t result = IsMapiAvailable() ? functions_.logoff(session_, 0, 0, 0) : 0;
  if (result != 0) {
    TraceCode("Failed in call to MapiLogoff, Error:%d", result);
    lastError_ = result;
  } else {
    lastError_ = 0;
  }
  session_ = 0;
  return true;
}

bool MapiConnection::SendMail(const MapiMail& mail) {
  if (!IsMapiAvailable() || !IsLoggedOn()) return false;
  // The file loop uses one index for both lists, so their sizes must match: two attachments with
  // one title are refused before the provider is called, and lastError_ stays as it was.
  if (!mail.AttachmentTitles.empty() && mail.AttachmentTitles.size() != mail.Attachments.size()) return false;
  platform::MailMessage message{};
  message.subject = mail.Subject.c_str();
  message.noteText = mail.Body.c_str();
  std::vector<platform::MailRecipient> recipients;
  for (const auto& [names, recipClass] :
       {std::pair{&mail.To, platform::kMailTo}, {&mail.Cc, platform::kMailCc}, {&mail.Bcc, platform::kMailBcc}}) {
    // Each string becomes one recipient with only its name set; a ";" inside it is not split. The
    // records point into the strings of mail, which must stay unchanged until sendMail returns.
    for (const std::string& name : *names) {
      platform::MailRecipient r{};
      r.recipClass = recipClass;
      r.name = name.c_str();
      recipients.push_back(r);
    }
  }
  if (recipients.empty()) return false;
  std::vector<platform::MailFile> files;
  for (size_t i = 0; i < mail.Attachments.size(); ++i) {
    platform::MailFile f{};
    f.position = kNoPosition;
    f.pathName = mail.Attachments[i].c_str();
    f.fileName = mail.AttachmentTitles.empty() ? mail.Attachments[i].c_str() : mail.AttachmentTitles[i].c_str();
    files.push_back(f);
  }
  // The array pointers are taken only now, because a push_back could still have moved the
  // elements.
  message.recipCount = static_cast<uint32_t>(recipients.size());
  message.recips = recipients.data();
  message.fileCount = static_cast<uint32_t>(files.size());
  message.files = files.empty() ? nullptr : files.data();
  const uint32_t result = functions_.sendMail(session_, 0, &message, kSendFlags, 0);
  if (result == platform::kMailSuccess) {
    lastError_ = 0;
    return true;
  }
  TraceCode("Failed to send mail message, Error:%d\n", result);
  lastError_ = result;
  return false;
}

// The record that comes back through recipient is not freed here. A success leaves an earlier
// lastError_ in place.
bool MapiConnection::ResolveRecipient(const char* name, platform::MailRecipient** recipient) {
  if (!IsMapiAvailable() || name == nullptr || recipient == nullptr) return false;
  const uint32_t result = functions_.resolveName(session_, 0, name, 0, 0, recipient);
  if (result == platform::kMailSuccess) return true;
  char text[320];
  // The name is cut at 255 characters, which leaves room in the 320 for the words and the code
  // after it.
  std::snprintf(text, sizeof text, "Failed to resolve the name: %.255s, Error:%d\n", name, static_cast<int>(result));
  platform::MailTrace(text);
  lastError_ = result;
  return false;
}

// Simple MAPI continues after the seed message, so passing each id back as the next seed walks
// through the messages. On false messageId is unchanged and no error is recorded.
bool MapiConnection::FindNextMessage(std::string& messageId, const char* seedId) {
  if (!IsMapiAvailable()) return false;
  char id[kMessageIdSize] = {};
  const uint32_t result = functions_.findNext(session_, 0, nullptr, seedId, kFindFlags, 0, id);
  if (result != platform::kMailSuccess) return false;
  // Puts an end to the text even if the provider filled the whole buffer.
  id[kMessageIdSize - 1] = 0;
  messageId = id;
  return true;
}

// Sets subject, body and sender only; the recipient and attachment lists in mail keep what they
// held. Text the provider left null becomes empty.
bool MapiConnection::ReadMessage(const char* messageId, MapiMail& mail) {
  if (!IsMapiAvailable() || messageId == nullptr) return false;
  platform::MailMessage* message = nullptr;
  const uint32_t result = functions_.readMail(session_, 0, messageId, kReadSuppressAttachments, 0, &message);
  if (result != platform::kMailSuccess || message == nullptr) return false;
  mail.Subject = message->subject != nullptr ? message->subject : "";
  mail.Body = message->noteText != nullptr ? message->noteText : "";
  const platform::MailRecipient* from = message->originator;
  mail.SenderName = from != nullptr && from->name != nullptr ? from->name : "";
  mail.SenderAddress = from != nullptr && from->address != nullptr ? from->address : "";
  // The strings above are copies, so the provider's message can go now; nothing may use message or
  // from after this.
  functions_.freeBuffer(message);
  return true;
}

bool MapiConnection::DeleteMessage(const char* messageId) {
  if (!IsMapiAvailable() || messageId == nullptr) return false;
  return functions_.deleteMail(session_, 0, messageId, 0, 0) == platform::kMailSuccess;
}
