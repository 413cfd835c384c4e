/*
 * Answers mail calls through a table of plain functions, which carry no object argument and so
 * reach the test's FakeMailProvider through g_current. Logon and send record what they were given
 * there and return the results set there, logoff is just counted, and the lookup and reading calls
 * record nothing. Use one object at a time: a second takes over g_current, and whichever is
 * destroyed first clears it.
 */
#include "tests/support/fake_mail_provider.h"

namespace testing_support {

namespace {

FakeMailProvider* g_current = nullptr;

uint32_t FakeLogon(uintptr_t uiParam, const char* profile, const char* password, uint32_t flags, uint32_t,
                   platform::MailSession* session) {
  FakeMailProvider& p = *g_current;
  p.logons.push_back({uiParam, profile != nullptr, profile != nullptr ? profile : "", password != nullptr,
                      password != nullptr ? password : "", flags});
  uint32_t result = platform::kMailSuccess;
  // Each logon uses up one scripted result, so after two queued failures the third logon succeeds.
  if (!p.logonResults.empty()) {
    result = p.logonResults.front();
    p.logonResults.pop_front();
  }
  // The session is written on success only; after a scripted failure the caller's variable keeps
  // its value.
  if (result == platform::kMailSuccess) *session = 0x5E55;
  return result;
}

uint32_t FakeLogoff(platform::MailSession, uintptr_t, uint32_t, uint32_t) {
  ++g_current->logoffs;
  return platform::kMailSuccess;
}

uint32_t FakeSendMail(platform::MailSession, uintptr_t, platform::MailMessage* message, uint32_t flags, uint32_t) {
  // Everything is copied into strings, so the record stays valid after the caller frees its
  // message. Null text becomes empty, and of an address only its presence is kept.
  FakeMailProvider::Sent s;
  s.subject = message->subject != nullptr ? message->subject : "";
  s.body = message->noteText != nullptr ? message->noteText : "";
  s.flags = flags;
  for (uint32_t i = 0; i < message->recipCount; ++i) {
    const platform::MailRecipient& r = message->recips[i];
    s.recipients.push_back({r.recipClass, r.name != nullptr ? r.name : "", r.address != nullptr});
  }
  for (uint32_t i = 0; i < message->fileCount; ++i) {
    const platform::MailFile& f = message->files[i];
    s.files.push_back({f.position, f.pathName != nullptr ? f.pathName : "", f.fileName != nullptr ? f.fileName : ""});
  }
  // Recorded whatever sendResult says, so a send scripted to fail still shows up in sent.
  g_current->sent.push_back(std::move(s));
  return g_current->sendResult;
}

uint32_t FakeResolveName(platform::MailSession, uintptr_t, const char*, uint32_t, uint32_t,
                         platform::MailRecipient**) {
  return 2;
}
uint32_t FakeFreeBuffer(void*) { return platform::kMailSuccess; }
uint32_t FakeReadMail(platform::MailSession, uintptr_t, const char*, uint32_t, uint32_t, platform::MailMessage**) {
  return 2;
}
uint32_t FakeFindNext(platform::MailSession, uintptr_t, const char*, const char*, uint32_t, uint32_t, char*) {
  return platform::kMailNoMessages;
}
uint32_t FakeDeleteMail(platform::MailSession, uintptr_t, const char*, uint32_t, uint32_t) { return 2; }

void FakeTrace(std::string_view text) {
  if (g_current != nullptr) g_current->traces.emplace_back(text);
}

}  // namespace

FakeMailProvider::FakeMailProvider(bool withAllFunctions) {
  table_.logon = FakeLogon;
  table_.logoff = FakeLogoff;
  table_.sendMail = FakeSendMail;
  table_.resolveName = FakeResolveName;
  table_.freeBuffer = FakeFreeBuffer;
  table_.readMail = FakeReadMail;
  table_.findNext = FakeFindNext;
  table_.deleteMail = withAllFunctions ? FakeDeleteMail : nullptr;
  // Set before the sink and the table are installed, because their functions work through it.
  g_current = this;
  platform::SetMailTraceSink(FakeTrace);
  platform::InstallMailProvider(&table_);
}

FakeMailProvider::~FakeMailProvider() {
  // The table is withdrawn while g_current is still set, since logon, logoff and send use it
  // without a null check.
  platform::InstallMailProvider(nullptr);
  platform::SetMailTraceSink(nullptr);
  g_current = nullptr;
}

}  // namespace testing_support
