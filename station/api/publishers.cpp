/*
 * Turns station changes into push events: each publisher fills a zeroed event on its own stack,
 * and Hand offers it to the REST client first and the cloud link second. Two identifiers link a
 * start with its activation: PublishTemplateActivation uses the request's pending identifier or
 * makes and keeps a new one, and PublishActivation uses up whichever it finds. That shared state
 * is read and changed under ApiLock. Callers that go through the publisher table publish nothing
 * until RegisterApiPublishers has run.
 */
#include "station/api/publishers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/text.h"
#include "station/activation/activation_record.h"
#include "station/api/api_state.h"
#include "station/core/api_publisher_table.h"
#include "station/core/push_transports.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/core/text_helpers.h"
#include "station/core/time_helpers.h"
#include "station/logs/system_alarm_records.h"

namespace {

constexpr uint32_t kActionPost = 5;
constexpr int64_t kRtuStatusSpacingMs = 200;

std::string g_lastTemplateEventId;
SYSTEMTIME g_lastPushTime{};

// A zeroed event of a type, on the publisher's stack (7,904 bytes).
struct Event {
  PushEvent e{};
  explicit Event(uint32_t type) { e.type = type; }
};

// The returned value is the cloud link's alone; PublishRtuStatus passes it on to its caller.
int32_t Hand(PushEvent& event) {
  NotifyRestClient(&event);
  return QueueCloudPush(&event);
}

// Cuts the text one byte short of the field so that a zero byte ends it; clearing the field first
// leaves nothing of an earlier identifier behind a shorter one.
void CopyEventId(PushEvent& event, const std::string& id) {
  std::memset(event.eventId, 0, sizeof event.eventId);
  std::memcpy(event.eventId, id.data(), std::min(id.size(), sizeof event.eventId - 1));
}

// Relies on the event being zeroed: a name cut to one unit less than the field still ends in a
// zero.
void CopyName(PushEvent& event, const char16_t* name, size_t units) {
  const std::u16string text = platform::FieldTextU16(name, units);
  const size_t n = std::min(text.size(), std::size(event.name) - 1);
  std::memcpy(event.name, text.data(), n * sizeof(char16_t));
}

}  // namespace

std::string LastTemplateEventId() {
  platform::CriticalSectionLock lock(ApiLock);
  return g_lastTemplateEventId;
}

SYSTEMTIME LastPushTime() {
  platform::CriticalSectionLock lock(ApiLock);
  return g_lastPushTime;
}

void SetLastPushTime(const SYSTEMTIME& utc) {
  platform::CriticalSectionLock lock(ApiLock);
  g_lastPushTime = utc;
}

void PublishAppVersion(int32_t flavour) {
  // A flavour other than 1 counts as the station.
  Event ev(flavour == 1 ? kPushIpServerVersion : kPushAppVersion);
  Hand(ev.e);
}

void PublishSystemConfig() {
  Event ev(kPushSystemConfig);
  Hand(ev.e);
}

void PublishAlertAssistEvent(const char* subject, const char* body) {
  if (DemoMode.load() != 0) return;
  Event ev(kPushAlertAssistEvent);
  char16_t wide[256] = {};
  MbToWide(subject != nullptr ? subject : "", wide, sizeof wide);
  // Copies the whole 512-byte buffer, zeros included, so the event's name field must hold at least
  // 256 units.
  std::memcpy(ev.e.name, wide, sizeof wide);
  if (body != nullptr) std::strncpy(ev.e.text, body, sizeof ev.e.text - 1);
  CopyEventId(ev.e, NewEventId());
  Hand(ev.e);
}

void PublishAlertAssistConfig() {
  if (IsClientStation) return;
  Event ev(kPushAlertAssistConfig);
  Hand(ev.e);
}

void PublishIpServerStatus() {
  Event ev(kPushIpServerStatus);
  ev.e.action = kActionPost;
  Hand(ev.e);
}

namespace api_push {

int32_t PublishRtuStatus(uint32_t number) {
  char actual[16], virtualNumber[4] = {};
  std::snprintf(actual, sizeof actual, "%03u", number);
  GetVirtualSiteNumber(actual, virtualNumber);
  const int32_t site = std::atoi(virtualNumber);
  // A number with no virtual counterpart leaves the text empty, atoi gives 0, and no event is
  // made. The event carries the virtual number, not the one passed in.
  if (site < 1) return site;
  if (CloudLinkRunning() && CloudPushEnabled()) {
    // Spaces RTU reports behind the last reset_rtus or appversion event.
    SYSTEMTIME now;
    GetSystemTime(&now);
    const int64_t since = SystemTimeDiffMs(now, LastPushTime());
    // Sleeps on the caller's thread for the full 200 ms, not the remainder: 150 ms after the last
    // event it still waits 200.
    if (since < kRtuStatusSpacingMs) Sleep(static_cast<uint32_t>(kRtuStatusSpacingMs));
  }
  Event ev(kPushRtuStatus);
  ev.e.number = static_cast<uint32_t>(site);
  return Hand(ev.e);
}

void PublishResetRtus(const uint32_t numbers[512]) {
  if (numbers == nullptr) return;
  Event ev(kPushRtusReset);
  // The length is the field's size, so the caller's array must be at least that long.
  std::memcpy(ev.e.rtuBlock, numbers, sizeof ev.e.rtuBlock);
  Hand(ev.e);
}

void PublishTemplateActivation(const ActivationRecord& record) {
  if (DemoMode.load() != 0) return;
  // Starts out as a hot-key event; the marker "template" changes the type and takes the number
  // from the record instead of the hot key.
  Event ev(kPushHotkeyStarted);
  if (platform::FieldText(record.marker, sizeof record.marker) == "template") {
    ev.e.type = kPushTemplateStarted;
    ev.e.number = record.number;
  } else {
    // Returns before an identifier is made, so a refused hot key leaves g_lastTemplateEventId as
    // it was.
    if (record.hotKey < 1 || record.hotKey > 50) return;
    ev.e.number = record.hotKey;
  }
  CopyName(ev.e, record.name, std::size(record.name));
  ev.e.massNotification = (record.flags & kActivationSendNotification) != 0 ? 1 : 0;
  {
    platform::CriticalSectionLock lock(ApiLock);
    // The pending identifier is read but not cleared, because the activation that follows must
    // carry the same one. A new identifier is made and kept just when no request supplied one.
    std::string id = PendingEventId();
    if (id.empty()) {
      id = NewEventId();
      g_lastTemplateEventId = id;
    }
    CopyEventId(ev.e, id);
  }
  Hand(ev.e);
}

void PublishActivation(const ActivationRecord& record) {
  if (DemoMode.load() != 0) return;
  Event ev(kPushActivation);
  {
    platform::CriticalSectionLock lock(ApiLock);
    // The order matters: the request's identifier, then the one the start made, then a new one.
    // Both stores are emptied afterwards, so a later activation does not inherit this one's
    // identifier.
    std::string id = PendingEventId();
    if (id.empty()) id = g_lastTemplateEventId;
    if (id.empty()) id = NewEventId();
    CopyEventId(ev.e, id);
    ClearPendingEventId();
    g_lastTemplateEventId.clear();
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  // Copies raw bytes starting at marker and at sign, so the order and sizes of the record's
  // members from there on must match what readers of the event expect.
  std::memcpy(ev.e.activationPart, bytes + offsetof(ActivationRecord, marker), sizeof ev.e.activationPart);
  std::memcpy(ev.e.signBlock, bytes + offsetof(ActivationRecord, sign), sizeof ev.e.signBlock);
  Hand(ev.e);
}

void PublishCodeNames(const uint8_t changed[200]) {
  Event ev(kPushCodeNames);
  // With null the flags stay zero and the event is still handed on.
  if (changed != nullptr) std::memcpy(ev.e.codeNameFlags, changed, sizeof ev.e.codeNameFlags);
  Hand(ev.e);
}

void PublishHotkeyChange(const ActivationRecord& record, uint32_t action) {
  Event ev(kPushHotkeyConfig);
  ev.e.number = record.hotKey;
  ev.e.action = action;
  Hand(ev.e);
}

void PublishTemplateChange(int32_t number, uint32_t action, const ActivationRecord* record) {
  Event ev(kPushTemplateConfig);
  ev.e.number = static_cast<uint32_t>(number);
  ev.e.action = action;
  // Without a record the name stays empty.
  if (record != nullptr) CopyName(ev.e, record->name, std::size(record->name));
  Hand(ev.e);
}

void PublishSystemAlarm(uint32_t number, uint32_t state, const SystemAlarmDefinition& def) {
  // State 5 reports the alarm itself; another state, such as 2, reports a change to its
  // definition.
  Event ev(state == kActionPost ? kPushSystemAlarm : kPushSystemAlarmConfig);
  ev.e.number = number;
  ev.e.action = state;
  CopyName(ev.e, def.name, std::size(def.name));
  CopyEventId(ev.e, platform::FieldText(def.eventId, sizeof def.eventId));
  Hand(ev.e);
}

}  // namespace api_push

void RegisterApiPublishers() {
  // Static because SetApiPublishers is given its address. The entries are matched by position, so
  // their order must follow the members of ApiPublisherTable.
  static const ApiPublisherTable kTable{
      api_push::PublishRtuStatus,      api_push::PublishResetRtus,     api_push::PublishTemplateActivation,
      api_push::PublishActivation,     api_push::PublishCodeNames,     api_push::PublishHotkeyChange,
      api_push::PublishTemplateChange, api_push::PublishSystemAlarm,   PublishIpServerStatus,
      PublishAlertAssistConfig,        PublishAlertAssistEvent,
  };
  SetApiPublishers(&kTable);
}
