/*
 * Holds outgoing messages in a ring and feeds them one at a time to a session with the server.
 * Producers fill the slot at the write index; the timer procedure or the shutdown send copies out
 * the slot at the read index, runs the session without the ring lock, and then advances the read
 * index. Both indexes are bytes, so they wrap at 256 together with the ring. The settings lock and
 * the ring lock are taken one after the other, not nested. An entry leaves the ring whether or not
 * its session succeeded.
 */
#include "station/integrations/mass_notification_queue.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/integrations/event_notice_fields.h"
#include "station/integrations/mass_notification_session.h"
#include "station/integrations/notify_settings.h"
#include "station/logs/event_filter.h"

MassNotificationEntry* MassNotificationRing = nullptr;
// Counts 0 to 255 and wraps by overflow, so the ring size must stay 256; another size would need
// an explicit modulo wherever an index moves.
uint8_t MassNotificationWriteIndex = 0;
uint8_t MassNotificationReadIndex = 0;

namespace {

constexpr const char* kModule = "plexnote";
constexpr uint32_t kGroups = 10;

// One lock over both indexes and the entries.
std::mutex& RingLock() {
  static std::mutex m;
  return m;
}

// The entries, allocated once under the lock and kept to the end of the
// process (workers may queue late). Null when memory is short.
MassNotificationEntry* Entries() {
  // The caller must hold RingLock, or two first writers could both allocate. After a failed
  // allocation the pointer is still null, so the next message tries again.
  if (MassNotificationRing == nullptr) {
    MassNotificationRing = new (std::nothrow) MassNotificationEntry[kMassNotificationRingSize];
  }
  return MassNotificationRing;
}

bool TransportIsMassNotification() {
  platform::CriticalSectionLock hold(ActiveSettingsLock);
  return ActiveSettings != nullptr && ActiveSettings->ipServerKind == 1;
}

// The timer's conditions: the transport, a user name, and the station's name.
bool ReadyToSend(std::string& stationName) {
  {
    // The inner scope gives the settings lock back before the ring lock is taken; stationName is
    // filled here for use after that.
    platform::CriticalSectionLock hold(ActiveSettingsLock);
    const BaseRecord* base = ActiveSettings;
    if (base == nullptr || base->ipServerKind != 1 || base->massNotificationUser[0] == '\0') return false;
    stationName = platform::FieldText(base->stationName, sizeof base->stationName);
  }
  std::lock_guard hold(RingLock());
  return MassNotificationRing != nullptr && MassNotificationReadIndex != MassNotificationWriteIndex;
}

// The entry at the read index, copied out so that the session runs without the lock.
std::unique_ptr<MassNotificationEntry> PeekEntry() {
  std::lock_guard hold(RingLock());
  if (MassNotificationRing == nullptr || MassNotificationReadIndex == MassNotificationWriteIndex) return nullptr;
  return std::make_unique<MassNotificationEntry>(MassNotificationRing[MassNotificationReadIndex]);
}

// Drops the entry that PeekEntry copied. Writers move the write index alone, so the read index
// still names that entry after the session. The check covers a ring cleared meanwhile: stepping
// from 0 to 1 with the write index at 0 would make 255 entries seem to wait.
void TakeEntry() {
  std::lock_guard hold(RingLock());
  if (MassNotificationReadIndex != MassNotificationWriteIndex) ++MassNotificationReadIndex;
}

// The request of an entry; the subject joins the station's name with
// separator, and "~" stands for none.
struct Outgoing {
  // Owns the characters that request.subject points to, so an Outgoing must stay where it is,
  // neither copied nor moved, until its session has ended.
  std::string subject;
  MassNotificationRequest request{};
};
void BuildRequest(const MassNotificationEntry& e, const std::string& station, const char* separator,
                  Outgoing& out) {
  const std::string subject = platform::FieldText(e.subject, sizeof e.subject);
  // Station "North", separator ": " and subject "Test" give "North: Test", cut to 255 characters.
  // For "~" even the station's name is left out.
  out.subject = subject == "~" ? std::string() : (station + separator + subject).substr(0, 255);
  out.request.op = e.op;
  out.request.priority = e.priority;
  // Text, recipients and response are pointers into the entry, so e must outlive the request.
  out.request.text = e.text;
  out.request.subject = out.subject.c_str();
  out.request.recipients = e.recipients;
  out.request.lifetime = e.lifetime;
  out.request.noSnooze = e.noSnooze;
  out.request.templatesOut = nullptr;
  out.request.customResponse = e.customResponse;
}

// The warning of a failed send, one at a time.
bool g_warningShown = false;

// One session run for an entry: its result.
int32_t SendEntry(HWND owner, const MassNotificationEntry& e, const std::string& station, const char* separator) {
  Outgoing out;
  BuildRequest(e, station, separator, out);
  return RunMassNotificationSession(owner, &out.request);
}

}  // namespace

namespace plexnote {

void QueueMassNotification(const MassNotificationRequest* request) {
  if (request == nullptr || request->recipients == nullptr || request->recipients[0].name[0] == '\0') return;
  if (!TransportIsMassNotification()) return;
  {
    std::lock_guard hold(RingLock());
    MassNotificationEntry* entries = Entries();
    // With 255 waiting, a 256th write would make the ring look empty.
    if (entries != nullptr && static_cast<uint8_t>(MassNotificationWriteIndex + 1) != MassNotificationReadIndex) {
      MassNotificationEntry& e = entries[MassNotificationWriteIndex];
      e.op = request->op;
      e.priority = request->priority;
      platform::CopyToField(e.text, sizeof e.text, request->text != nullptr ? request->text : "");
      platform::CopyToField(e.subject, sizeof e.subject, request->subject != nullptr ? request->subject : "");
      // Copies the whole array, not just the named recipients, so the caller must pass one of full
      // size.
      std::memcpy(e.recipients, request->recipients, sizeof e.recipients);
      // Keeps the low byte: 300 hours become 44.
      e.lifetime = static_cast<uint8_t>(request->lifetime);
      e.noSnooze = request->noSnooze;
      platform::CopyToField(e.customResponse, sizeof e.customResponse,
                            request->customResponse != nullptr ? request->customResponse : "");
      // Moves on only once the slot is filled; the reader sees both under the same lock.
      ++MassNotificationWriteIndex;
      return;
    }
  }
  // Reached with a full ring and also when the entries could not be allocated, in both cases after
  // the lock is released.
  LogError("Plexnote queue full, message dropped", __LINE__, kModule);
}

void QueueAlarmMassNotification(const SystemLogRecord& rec) {
  // The groups whose filter passes, copied under the notify lock.
  std::vector<std::unique_ptr<MassNotificationGroup>> chosen;
  std::string station;
  WithNotifySettings([&](const BaseRecord& base) {
    for (uint32_t g = 0; g < kGroups; ++g) {
      const MassNotificationGroup& group = base.massNotificationGroups[g];
      if (group.recipients[0].name[0] == '\0') continue;
      if (!EventFilterPasses(group.filterMaskA, group.filterMaskB, rec)) continue;
      chosen.push_back(std::make_unique<MassNotificationGroup>(group));
    }
    if (!chosen.empty()) station = platform::FieldText(base.stationName, sizeof base.stationName);
  });
  if (chosen.empty()) return;

  const EventNoticeFields f = LookUpEventNoticeFields(rec, station);
  // Cut before formatting, so that a long name or address cannot crowd the date and time out of
  // the body.
  const std::string name = f.name.substr(0, 254), address = f.address.substr(0, 254);
  const std::string description = f.description.substr(0, 255);
  auto body = std::make_unique<char[]>(4096);
  std::snprintf(body.get(), 4096, "Unit Number: %s\r\nName: %s\r\nAddress: %s\r\nDescription: %s\r\nDate: %s\r\nTime: %s\r\n",
                f.unit.c_str(), name.c_str(), address.c_str(), description.c_str(), f.date.c_str(), f.time.c_str());
  char subject[1024];
  // Gives for example "Unit 905 Input alarm " with a closing blank; BuildRequest later puts the
  // station's name in front.
  std::snprintf(subject, sizeof subject, "Unit %s %s ", f.unit.c_str(), description.c_str());
  for (const auto& group : chosen) {
    // The field comes from a saved record and may fill all its bytes, so it is terminated before
    // it is passed on as a string.
    group->customResponse[sizeof group->customResponse - 1] = '\0';
    const MassNotificationRequest request{kSessionSend,   group->priority, body.get(),       subject,
                                          group->recipients, group->lifetime, group->noSnooze, nullptr,
                                          group->customResponse};
    // The ring takes its own copy, so body, subject and the group may go when this function
    // returns.
    QueueMassNotification(&request);
  }
}

}  // namespace plexnote

void MassNotificationTimerProc(HWND hwnd, UINT, UINT_PTR, DWORD) {
  std::string station;
  if (!ReadyToSend(station)) return;
  // One session at a time: the entry waits for the next tick.
  if (MassNotificationSessionWindow != nullptr) return;
  std::unique_ptr<MassNotificationEntry> entry = PeekEntry();
  if (!entry) return;
  // Stopped for the length of the session, so that its own ticks do not come in while the entry is
  // being sent.
  KillTimer(hwnd, kMassNotificationTimer);
  const int32_t result = SendEntry(hwnd, *entry, station, " ");
  TakeEntry();  // sent or not
  // Armed again before the warning, so the queue goes on emptying while the message box waits for
  // an answer.
  SetTimer(hwnd, kMassNotificationTimer, 250, &MassNotificationTimerProc);
  // Covers a refused call (0) and a session that ran out of time or found no library (-1). The
  // flag keeps further failures from stacking boxes on the open one.
  if (result < 1 && !g_warningShown) {
    g_warningShown = true;
    WarnNoPlexnoteResponse(MainWindow != nullptr ? MainWindow : hwnd);
    g_warningShown = false;
  }
}

void SendNextMassNotification() {
  std::string station;
  if (!ReadyToSend(station) || MassNotificationSessionWindow != nullptr) return;
  std::unique_ptr<MassNotificationEntry> entry = PeekEntry();
  if (!entry) return;
  // The result is dropped and the timer left alone; one call sends at most one entry.
  SendEntry(MainWindow, *entry, station, ": ");
  TakeEntry();
}

size_t MassNotificationsWaiting() {
  std::lock_guard hold(RingLock());
  // The cast makes the difference right across the wrap: write index 3 and read index 250 give
  // -247, which is 9 as a byte (slots 250 to 255 and 0 to 2).
  return static_cast<uint8_t>(MassNotificationWriteIndex - MassNotificationReadIndex);
}

void ClearMassNotificationRing() {
  std::lock_guard hold(RingLock());
  MassNotificationReadIndex = MassNotificationWriteIndex = 0;
}
