/*
 * Passes each notice to the function its owner has put in a table, or records it in memory when
 * the table or that entry is null. The table is tried first and its function is called without
 * CallsMutex held, so an owner's function may take its time or send a notice itself. The recording
 * path works under that mutex, which guards the lists and the ring positions together.
 * TakeNoticeCalls puts the lists in order, hands them over and starts again empty.
 */
#include "station/logs/notice_services.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "platform/text.h"
#include "station/core/api_publisher_table.h"
#include "station/core/notice_table.h"
#include "station/logs/system_alarm_records.h"

namespace {

std::mutex& CallsMutex() {
  static std::mutex m;
  return m;
}
NoticeCalls& Calls() {
  static NoticeCalls calls;
  return calls;
}

// Building a std::string from a null pointer is undefined, so null becomes an empty text.
std::string Text(const char* p) { return p != nullptr ? std::string(p) : std::string(); }

// Where each full list holds its oldest call: a full list is a ring, whose
// new call takes the oldest one's place (an erase at the front would move all
// the others at every call). Under CallsMutex.
std::map<const void*, size_t>& Oldest() {
  // Keyed by the list's address, which holds because the lists are members of the one static
  // NoticeCalls. A list that has not overflowed since the last take has no entry.
  static std::map<const void*, size_t> oldest;
  return oldest;
}

// Appends one call, the oldest going when the list is full. Under CallsMutex.
template <typename T>
void Record(std::vector<T>& list, T call) {
  if (list.size() < kMaxRecordedNotices) {
    list.push_back(std::move(call));
    return;
  }
  // The first overflow creates the entry as 0, which is right because push_back filled the list
  // oldest first.
  size_t& oldest = Oldest()[&list];
  // With a limit of 1000, call 1001 takes slot 0 and the oldest moves to slot 1; after call 1005
  // the oldest is call 6 in slot 5.
  list[oldest] = std::move(call);
  oldest = (oldest + 1) % list.size();
}

// Puts a list's calls back in their order, oldest first. Under CallsMutex.
template <typename T>
void InOrder(std::vector<T>& list) {
  // Uses find rather than [], so a list without an entry, already in order, is left alone and gets
  // none.
  const auto found = Oldest().find(&list);
  // After 1005 calls, slots 0 to 4 hold calls 1001 to 1005; rotating by 5 gives 6 to 1005.
  if (found != Oldest().end()) std::rotate(list.begin(), list.begin() + static_cast<ptrdiff_t>(found->second), list.end());
}


}  // namespace

void ForwardEventEmail(const SystemLogRecord& rec) {
  if (const NoticeTable* t = Notices(); t != nullptr && t->sendEventEmail != nullptr) return t->sendEventEmail(&rec);
  std::lock_guard hold(CallsMutex());
  Record(Calls().eventEmails, rec);
}

void QueueAlarmMassNotification(const SystemLogRecord& rec) {
  if (const NoticeTable* t = Notices(); t != nullptr && t->queueAlarmMassNotification != nullptr) {
    return t->queueAlarmMassNotification(rec);
  }
  std::lock_guard hold(CallsMutex());
  Record(Calls().alarmMassNotifications, rec);
}

void QueueMassNotification(const MassNotificationRequest* request) {
  // A null request is dropped before either route, so neither the owner's function nor the
  // recording below sees one.
  if (request == nullptr) return;
  if (const NoticeTable* t = Notices(); t != nullptr && t->queueMassNotification != nullptr) {
    return t->queueMassNotification(request);
  }
  std::lock_guard hold(CallsMutex());
  // The recipient list is stored as a bare pointer, so the first name and id are copied out now;
  // without a list they are empty and 0.
  const MassNotificationRecipient* first = request->recipients;
  Record(Calls().massNotifications,
         RecordedMassNotification{request->op, request->priority, Text(request->text), Text(request->subject),
                                  request->recipients, request->lifetime, request->noSnooze,
                                  Text(request->customResponse),
                                  first != nullptr ? platform::FieldText(first->name, sizeof first->name) : "",
                                  first != nullptr ? first->id : 0});
}

void HandOverSmtpMail(const SmtpRequest& request) {
  if (const NoticeTable* t = Notices(); t != nullptr && t->sendSmtpMail != nullptr) return t->sendSmtpMail(request);
  // This is a reference, not a copy; the record below takes its own strings from the request's
  // fields.
  const SmtpRequest& copy = request;
  {
    std::lock_guard hold(CallsMutex());
    // The password is not kept, only its digest: nothing here may hold a
    // secret longer than the send.
    Record(Calls().smtpRequests,
           RecordedSmtpRequest{platform::FieldText(copy.server, sizeof copy.server),
                               platform::FieldText(copy.from, sizeof copy.from),
                               platform::FieldText(copy.to, sizeof copy.to),
                               platform::FieldText(copy.subject, sizeof copy.subject),
                               platform::FieldText(copy.body, sizeof copy.body),
                               platform::FieldText(copy.user, sizeof copy.user),
                               SmtpPasswordDigest(platform::FieldText(copy.password, sizeof copy.password)),
                               copy.authentication, copy.port, copy.security});
  }
}

void PublishSystemAlarm(uint32_t index, uint32_t change, const SystemAlarmDefinition& def) {
  if (const ApiPublisherTable* t = ApiPublishers(); t != nullptr && t->systemAlarm != nullptr) {
    return t->systemAlarm(index, change, def);
  }
  // Reached only without a publisher. The name and event id are stored as texts, so the record
  // does not depend on def after the call.
  std::lock_guard hold(CallsMutex());
  Record(Calls().publishes, RecordedPublish{index, change, platform::FieldTextU16(def.name, 128),
                                            platform::FieldText(def.eventId, sizeof def.eventId)});
}

std::string SmtpPasswordDigest(std::string_view text) {
  // Sized for the longest digest the library makes; SHA-256 fills 32 bytes, which become 64 hex
  // digits.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A digest that fails gives an empty text, which cannot be mistaken for a real one.
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

NoticeCalls TakeNoticeCalls() {
  std::lock_guard hold(CallsMutex());
  NoticeCalls& calls = Calls();
  // The lists must be ordered before the positions are cleared, since InOrder reads them.
  InOrder(calls.eventEmails);
  InOrder(calls.alarmMassNotifications);
  InOrder(calls.massNotifications);
  InOrder(calls.smtpRequests);
  InOrder(calls.publishes);
  // The lists restart empty, so an old position kept here would make the next overflow replace the
  // wrong call.
  Oldest().clear();
  NoticeCalls taken = std::move(calls);
  // Moving out and resetting under one hold means that a call from another thread lands either in
  // this result or in the next, not in both.
  calls = NoticeCalls{};
  return taken;
}
