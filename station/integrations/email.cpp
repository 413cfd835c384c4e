/*
 * Turns logged events and ready-made requests into mails, each sent from its own worker thread.
 * SendEventEmail filters a record, copies the settings it needs, composes the texts, then starts
 * one MAPI worker or one SMTP worker per recipient. StartWorker numbers the workers under
 * WorkersMutex; smtpThread and mapiThread then copy their request, take a permit, wait for their
 * turn, send under EmailLock and pass the turn on. EmailInit(1) has to come first, because
 * StartWorker refuses work until then, and EmailInit(0) joins the workers before it deletes what
 * they share.
 */
#include "station/integrations/email.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dynlib.h"
#include "platform/mail.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/notice_table.h"
#include "station/core/smtp_request.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/system_log_record.h"
#include "station/core/text_helpers.h"
#include "station/integrations/event_notice_fields.h"
#include "station/integrations/mass_notification_queue.h"
#include "station/integrations/notify_settings.h"
#include "station/logs/event_filter.h"
#include "station/logs/system_log.h"

namespace {

constexpr const char* kModule = "email";
constexpr int32_t kPermits = 511;
constexpr size_t kMaxRecipients = 20;
constexpr size_t kMapiText = 1023;
constexpr size_t kMapiAddress = 259;

// SendSMTPEmailAuth of the e-mail library, as this module calls it: server,
// from, to, subject, body, attachment, user, password, port, authentication,
// security, a 256-byte error buffer; 0 when the server took the mail.
using SendSmtpMailFn = int32_t (*)(const char*, const char*, const char*, const char*, const char*, const char*,
                                   const char*, const char*, int32_t, int32_t, int32_t, char*);

// The module's state. The pieces a worker uses live from EmailInit (1) until
// EmailInit (0) has joined every worker.
platform::Event* EmailHandoverEvent = nullptr;
platform::CriticalSection* EmailLock = nullptr;
platform::Semaphore* EmailWorkerSemaphore = nullptr;
HMODULE EmailLibrary = nullptr;
std::atomic<SendSmtpMailFn> LibrarySend{nullptr};
std::atomic<bool> Stopping{false};

// The thread keeps a raw pointer to its Worker, so the object must stay at one address until it is
// joined. The list of unique_ptr gives that, and entries are destroyed only after their join.
struct Worker {
  std::thread thread;
  std::atomic<bool> done{false};
};
std::mutex WorkersMutex;  // guards Workers, Running and NextTurn
std::list<std::unique_ptr<Worker>> Workers;
bool Running = false;

// The workers send in the order they were started (the recipients' list
// order): each has a turn number, and EmailLock is entered in turn. A worker
// that sends nothing gives its turn up at once.
uint64_t NextTurn = 0;
std::mutex TurnMutex;
std::condition_variable TurnChanged;
uint64_t Serving = 0;
// Turns that ended before Serving reached them; EndTurn removes each one as it steps past it.
std::set<uint64_t> TurnsGivenUp;
thread_local uint64_t OwnTurn = 0;
thread_local bool HasTurn = false;  // false on a thread that is no worker of this module

// Returns at once on a thread without a turn, which then relies on EmailLock alone to keep sends
// apart.
void WaitForTurn() {
  if (!HasTurn) return;
  std::unique_lock hold(TurnMutex);
  TurnChanged.wait(hold, [] { return Serving == OwnTurn; });
}

// Has to run once on each path out of a worker, or Serving stops at that number and later workers
// wait forever. Example: Serving is 4 and workers 5 and 6 have already given up, so the set holds
// 5 and 6. When worker 4 ends, Serving goes to 5, then 6, then 7, and the set is empty again.
void EndTurn() {
  if (!HasTurn) return;
  {
    std::lock_guard hold(TurnMutex);
    if (Serving == OwnTurn) {
      ++Serving;
      while (TurnsGivenUp.erase(Serving) != 0) ++Serving;
    } else {
      TurnsGivenUp.insert(OwnTurn);
    }
  }
  // Each waiter looks for a different number, so all are woken; waking just one could pick a
  // worker whose turn it is not.
  TurnChanged.notify_all();
}

// Starts body on a worker thread of its own; false (body not run) while the
// module is stopped or no thread can be made.
template <typename Body>
bool StartWorker(Body body) {
  // Held through the whole start, so turn numbers follow the order of the calls and a stop cannot
  // slip in between the Running check and the push into Workers.
  std::lock_guard hold(WorkersMutex);
  if (!Running) return false;
  // Finished workers are joined and dropped here, so the list does not grow until the stop. The
  // join is short, as done is the last thing a worker's function sets.
  for (auto it = Workers.begin(); it != Workers.end();) {
    if ((*it)->done.load()) {
      (*it)->thread.join();
      it = Workers.erase(it);
    } else {
      ++it;
    }
  }
  auto worker = std::make_unique<Worker>();
  Worker* self = worker.get();
  const uint64_t turn = NextTurn;
  try {
    worker->thread = std::thread([self, turn, body = std::move(body)]() mutable {
      OwnTurn = turn;
      HasTurn = true;
      body();
      self->done.store(true);
    });
    // Counted only once the thread exists. If a failed start used up a number, no worker would
    // ever end that turn and the ones after it would be stuck.
    ++NextTurn;
  } catch (const std::exception&) {
    LogError("error CreateThread", __LINE__, kModule);
    return false;
  }
  Workers.push_back(std::move(worker));
  return true;
}

// A failed mail: the error log, and a system message that is not mailed.
void ReportFailure(const std::string& text, int32_t line) {
  LogError(text.c_str(), line, kModule);
  const std::string shown = text.substr(0, 49);
  char16_t wide[50];
  MbToWide(shown.c_str(), wide, sizeof wide);
  WriteSystemLog(0, 0, wide);
}

// A zero wait, so a worker that finds no permit free drops its mail instead of queueing. Workers
// waiting for their turn already hold a permit, so the limit covers waiting mails as well as the
// one being sent.
bool TakePermit() {
  if (EmailWorkerSemaphore == nullptr) return true;  // sends without the limit ("error CreateSemaphore")
  if (EmailWorkerSemaphore->Wait(0)) return true;
  LogError("error WaitForSingleObject timeout", __LINE__, kModule);
  return false;
}

void GivePermitBack() {
  if (EmailWorkerSemaphore == nullptr || !EmailWorkerSemaphore->Release(1)) {
    LogError("error ReleaseSemaphore", __LINE__, kModule);
  }
}

// Copies of the notify settings a notice needs, taken under their lock.
struct EmailSettings {
  std::vector<std::string> recipients;
  std::string server, from, user, password;
  // OPENSSL_cleanse is used because a plain memset before destruction may be optimized away. It
  // covers this copy only; the copies inside SmtpRequest objects are wiped by WipeSmtpRequest.
  ~EmailSettings() { OPENSSL_cleanse(password.data(), password.size()); }
};

// Returns a copy made under the settings lock, or an empty string when no settings are active.
std::string StationName() {
  platform::CriticalSectionLock hold(ActiveSettingsLock);
  const BaseRecord* base = ActiveSettings;
  return base != nullptr ? platform::FieldText(base->stationName, sizeof base->stationName) : std::string();
}

// One MAPI mail with the texts its request points into, owned by its worker.
struct MapiMail {
  std::string subject, body;
  std::vector<std::string> recipients;
  MapiRequest request{};
};

void StartMapiWorker(const std::string& subject, const std::string& body, const std::vector<std::string>& to) {
  // Shared with the worker's lambda, which keeps the texts alive after this function returns.
  auto mail = std::make_shared<MapiMail>();
  mail->subject = subject;
  mail->body = body;
  // The request has 20 recipient slots, so a longer list is cut: of 23 addresses the first 20 are
  // used.
  mail->recipients.assign(to.begin(), to.begin() + static_cast<ptrdiff_t>(std::min(to.size(), kMaxRecipients)));
  mail->request.subject = mail->subject.c_str();
  mail->request.body = mail->body.c_str();
  for (size_t i = 0; i < mail->recipients.size(); ++i) mail->request.recipients[i] = mail->recipients[i].c_str();
  mail->request.count = static_cast<int32_t>(mail->recipients.size());
  if (!StartWorker([mail] { mapiThread(&mail->request); })) LogError("E-mail stopped, mail not sent", __LINE__, kModule);
}

void SendSmtpMailEntry(const SmtpRequest& request) { StartSmtpWorker(request); }

const NoticeTable kNoticeSenders = {&SendEventEmail, &SendSmtpMailEntry, &plexnote::QueueAlarmMassNotification,
                                    &plexnote::QueueMassNotification};

}  // namespace

bool EmailRunning() {
  std::lock_guard hold(WorkersMutex);
  return Running;
}

// A value other than 1 means stop. Starting twice, or stopping when not started, changes nothing.
void EmailInit(uint8_t start) {
  if (start == 1) {
    std::lock_guard hold(WorkersMutex);
    if (Running) return;
    EmailHandoverEvent = new platform::Event(false);
    EmailLock = new platform::CriticalSection;
    if (EmailWorkerSemaphore == nullptr) {
      EmailWorkerSemaphore = new (std::nothrow) platform::Semaphore(kPermits, kPermits);
      if (EmailWorkerSemaphore == nullptr) LogError("error CreateSemaphore", __LINE__, kModule);
    }
    EmailLibrary = LoadLibrary("ZNV_Emailer.dll");
    // When the function cannot be resolved the module still starts; each SMTP mail then fails with
    // "SMTP library not loaded", while MAPI mails are unaffected.
    LibrarySend.store(reinterpret_cast<SendSmtpMailFn>(GetProcAddress(EmailLibrary, "SendSMTPEmailAuth")));
    Stopping.store(false);
    Running = true;
    return;
  }
  {
    // The lock covers only the flag. JoinEmailWorkers takes the same non-recursive mutex, so
    // holding it across that call would deadlock.
    std::lock_guard hold(WorkersMutex);
    if (!Running) return;
    Running = false;
  }
  // Set before the join, so queued workers drop their mails instead of sending them one by one
  // while the stop waits. The deletes below must stay after the join, since workers use the lock,
  // event, semaphore and library until they end.
  Stopping.store(true);
  JoinEmailWorkers();
  LibrarySend.store(nullptr);
  if (EmailLibrary != nullptr) FreeLibrary(EmailLibrary);
  EmailLibrary = nullptr;
  delete EmailLock;
  EmailLock = nullptr;
  delete EmailHandoverEvent;
  EmailHandoverEvent = nullptr;
  delete EmailWorkerSemaphore;
  EmailWorkerSemaphore = nullptr;
}

// Takes the list out under the mutex and joins outside it, so StartWorker and EmailRunning are not
// blocked meanwhile. It repeats until the list is found empty, which catches workers started
// during a join. It must not be called from a worker, which would then join itself.
void JoinEmailWorkers() {
  for (;;) {
    std::list<std::unique_ptr<Worker>> taken;
    {
      std::lock_guard hold(WorkersMutex);
      taken.swap(Workers);
    }
    if (taken.empty()) return;
    for (auto& worker : taken) worker->thread.join();
  }
}

void RegisterNoticeSenders() { SetNoticeTable(&kNoticeSenders); }

// Texts that do not fit are cut, the body at 1023 bytes and the subject at 255. Station "North",
// unit "12" and description "Door open" give the subject "North: Unit 12 Door open " with its
// trailing space.
EventEmailTexts ComposeEventEmail(const SystemLogRecord& rec, std::string_view stationName) {
  const EventNoticeFields f = LookUpEventNoticeFields(rec, stationName);
  const std::string& unit = f.unit;
  const std::string &name = f.name, &address = f.address, &description = f.description;
  const std::string &date = f.date, &time = f.time;

  char body[1024];
  std::snprintf(body, sizeof body,
                "Unit Number:  %s\r\nName:  %s\r\nAddress:  %s\r\nDescription:  %s\r\nDate:  %s\r\nTime:  %s\r\n",
                unit.c_str(), name.c_str(), address.c_str(), description.c_str(), date.c_str(), time.c_str());
  char subject[256];
  const std::string station(stationName);
  std::snprintf(subject, sizeof subject, "%s: Unit %s %s ", station.c_str(), unit.c_str(), description.c_str());
  return {subject, body};
}

void SendEventEmail(const SystemLogRecord* rec) {
  if (rec == nullptr) return;
  EmailSettings s;
  bool passes = false;
  // The callback only filters and copies; composing and starting threads wait until it has
  // returned. The passes flag tells a filtered-out record from one whose settings were copied.
  const bool read = WithNotifySettings([&](const BaseRecord& base) {
    if (!EventFilterPasses(base.emailEventMask1, base.emailEventMask2, *rec)) return;
    passes = true;
    s.recipients = EmailRecipientList(base);
    s.server = platform::FieldText(base.smtpServer, sizeof base.smtpServer);
    s.from = platform::FieldText(base.emailFrom, sizeof base.emailFrom);
    s.user = platform::FieldText(base.smtpUser, sizeof base.smtpUser);
    // An unreadable stored password is sent as none (the reader has logged it).
    ReadSettingsSecret(base, SettingsSecret::kSmtpPassword, s.password);
  });
  if (!read || !passes) return;

  const EventEmailTexts texts = ComposeEventEmail(*rec, StationName());
  const SmtpOptions options = ReadSmtpOptions(!s.user.empty());
  if (options.mapi) {
    StartMapiWorker(texts.subject, texts.body, s.recipients);
    return;
  }
  // Checked after the MAPI branch, which needs no server. A server text of up to three characters
  // ends here without a mail or a log line.
  if (s.server.size() <= 3) return;
  // One buffer is refilled for each recipient. That works because StartSmtpWorker copies the
  // request before it returns; the last fill, password included, is wiped after the loop.
  auto request = std::make_unique<SmtpRequest>();
  for (const std::string& to : s.recipients) {
    FillSmtpRequest(*request, s.server, s.from, to, texts.subject, texts.body, s.user, s.password, options);
    StartSmtpWorker(*request);
  }
  WipeSmtpRequest(*request);
}

void StartSmtpWorker(const SmtpRequest& request) {
  auto own = std::make_shared<SmtpRequest>(request);
  own->handOver = EmailHandoverEvent;
  // The worker wipes its request after sending. When no worker starts, the lambda never runs, so
  // the failure branch has to do the wiping.
  if (!StartWorker([own] {
        smtpThread(own.get());
        WipeSmtpRequest(*own);
      })) {
    WipeSmtpRequest(*own);
    LogError("E-mail stopped, mail not sent", __LINE__, kModule);
  }
}

void smtpThread(SmtpRequest* request) {
  auto mail = std::make_unique<SmtpRequest>(*request);
  // Wipes the private copy on each way out, including the early return without a permit. Declared
  // after mail, it is destroyed first, while the memory is still valid.
  struct Wipe {
    SmtpRequest& r;
    ~Wipe() { WipeSmtpRequest(r); }
  } wipe{*mail};
  // Set only after the copy is complete, because from then on the caller may reuse or free its
  // request.
  if (mail->handOver != nullptr) mail->handOver->Set();
  if (!TakePermit()) return EndTurn();

  std::string failure;
  // The turn comes before the lock. A worker that held EmailLock while waiting for its turn would
  // block the very worker it waits for.
  WaitForTurn();
  {
    platform::CriticalSectionLock hold(*EmailLock);
    const SendSmtpMailFn send = LibrarySend.load();
    // Tested after the wait, since the stop may have begun meanwhile. The failure text stays
    // empty, so a dropped mail gets a log line but no system message.
    if (Stopping.load()) {
      LogError("E-mail stopping, mail not sent", __LINE__, kModule);
    } else if (send == nullptr) {
      failure = "SMTP library not loaded";
    } else {
      char error[256] = {};
      const int32_t result = send(mail->server, mail->from, mail->to, mail->subject, mail->body, nullptr, mail->user,
                                  mail->password, mail->port, static_cast<int32_t>(mail->authentication),
                                  static_cast<int32_t>(mail->security), error);
      if (result != 0) {
        // Guarantees a terminator even if the library filled all 256 bytes. The prefix, up to 255
        // characters and the terminator need 261 bytes, within the 300 of text.
        error[sizeof error - 1] = 0;
        char text[300];
        std::snprintf(text, sizeof text, "SMTP %.255s", error);
        failure = text;
      }
    }
  }
  // The turn is passed on before the failure is reported, so logging does not hold up the next
  // mail.
  EndTurn();
  if (!failure.empty()) ReportFailure(failure, __LINE__);
  GivePermitBack();
}

// Works on its own copies of the texts, cut to 1023 bytes for subject and body and 259 per
// address. Null pointers become empty strings.
void mapiThread(MapiRequest* request) {
  MapiMail mail;
  mail.subject = std::string(request->subject != nullptr ? request->subject : "").substr(0, kMapiText);
  mail.body = std::string(request->body != nullptr ? request->body : "").substr(0, kMapiText);
  // Keeps the loop inside the 20-slot array: a count of 25 becomes 20 and -1 becomes 0.
  const int32_t count = std::clamp<int32_t>(request->count, 0, static_cast<int32_t>(kMaxRecipients));
  for (int32_t i = 0; i < count; ++i) {
    const char* to = request->recipients[i];
    mail.recipients.push_back(std::string(to != nullptr ? to : "").substr(0, kMapiAddress));
  }
  if (EmailHandoverEvent != nullptr) EmailHandoverEvent->Set();
  if (!TakePermit()) return EndTurn();

  std::string failure;
  WaitForTurn();
  {
    platform::CriticalSectionLock hold(*EmailLock);
    const platform::MailProvider* mapi = platform::CurrentMailProvider();
    if (Stopping.load()) {
      LogError("E-mail stopping, mail not sent", __LINE__, kModule);
    } else if (mapi == nullptr || mapi->sendMail == nullptr) {
      failure = "MAPI not available, mail not sent";
    } else {
      // These entries and the message only point into mail, which must stay unchanged until
      // sendMail returns.
      std::vector<platform::MailRecipient> to(mail.recipients.size());
      for (size_t i = 0; i < to.size(); ++i) {
        to[i].recipClass = platform::kMailTo;
        to[i].name = mail.recipients[i].c_str();
      }
      platform::MailMessage message;
      message.subject = mail.subject.c_str();
      message.noteText = mail.body.c_str();
      message.recipCount = static_cast<uint32_t>(to.size());
      message.recips = to.empty() ? nullptr : to.data();
      const uint32_t result = mapi->sendMail(0, 0, &message, 0, 0);
      // A send cancelled by the user is not treated as a failure and leaves no report.
      if (result != platform::kMailSuccess && result != platform::kMailUserAbort) {
        char text[64];
        std::snprintf(text, sizeof text, "MAPI error sending email %d", static_cast<int>(result));
        failure = text;
      }
    }
  }
  EndTurn();
  if (!failure.empty()) ReportFailure(failure, __LINE__);
  GivePermitBack();
}
