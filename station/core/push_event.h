// The remote API's push event: what a publisher hands to the REST client and
// the cloud link, which each copy it and build its document on their own
// thread. Every field is zero unless the publisher (or, for the record
// indexes, the transport) sets it.
#pragma once

#include <cstddef>
#include <cstdint>

struct PushEvent {
  uint32_t type;               // 0..20
  uint32_t number;             // RTU (virtual site), hot-key, template or alarm number, or an old RTU count
  char16_t name[256];          // hot-key, template or alarm name, or the alert-assist subject
  uint8_t codeNameFlags[50];   // byte i: code name i + 1 changed (type 9)
  uint32_t massNotification;   // 1: the activation carries a mass-notification message
  uint32_t action;             // 1 add, 2 modify, 3 delete, 4 delete all, 5 post, 6 request
  char eventId[40];            // a GUID text or the identifier a request gave
  char text[1024];             // the alert-assist body
  uint32_t firstRecord;        // set by the transports (types 7, 11, requests; -1 every record)
  uint32_t endRecord;
  uint8_t activationPart[3160];  // ActivationRecord bytes 67852..71011
  uint8_t signBlock[1044];       // ActivationRecord bytes 71268..72311
  uint32_t rtuBlock[512];        // type 17: ended by the first number below 1 or above 511
};
static_assert(sizeof(PushEvent) == 7904);
static_assert(offsetof(PushEvent, number) == 4);
static_assert(offsetof(PushEvent, name) == 8);
static_assert(offsetof(PushEvent, codeNameFlags) == 520);
static_assert(offsetof(PushEvent, massNotification) == 572);
static_assert(offsetof(PushEvent, action) == 576);
static_assert(offsetof(PushEvent, eventId) == 580);
static_assert(offsetof(PushEvent, text) == 620);
static_assert(offsetof(PushEvent, firstRecord) == 1644);
static_assert(offsetof(PushEvent, endRecord) == 1648);
static_assert(offsetof(PushEvent, activationPart) == 1652);
static_assert(offsetof(PushEvent, signBlock) == 4812);
static_assert(offsetof(PushEvent, rtuBlock) == 5856);

// Event types.
inline constexpr uint32_t kPushSystemAlarm = 0;
inline constexpr uint32_t kPushHotkeyStarted = 1;
inline constexpr uint32_t kPushRtuStatus = 2;
inline constexpr uint32_t kPushLastActivation = 3;
inline constexpr uint32_t kPushTemplateStarted = 4;
inline constexpr uint32_t kPushAccessToken = 5;
inline constexpr uint32_t kPushRegistration = 6;
inline constexpr uint32_t kPushHotkeyConfig = 7;
inline constexpr uint32_t kPushSystemConfig = 8;
inline constexpr uint32_t kPushCodeNames = 9;
inline constexpr uint32_t kPushRtusDeleted = 10;
inline constexpr uint32_t kPushTemplateConfig = 11;
inline constexpr uint32_t kPushSystemAlarmConfig = 12;
inline constexpr uint32_t kPushAlertAssistConfig = 13;
inline constexpr uint32_t kPushAlertAssistEvent = 14;
inline constexpr uint32_t kPushHeartbeat = 15;
inline constexpr uint32_t kPushActivation = 16;
inline constexpr uint32_t kPushRtusReset = 17;
inline constexpr uint32_t kPushAppVersion = 18;
inline constexpr uint32_t kPushIpServerStatus = 19;
inline constexpr uint32_t kPushIpServerVersion = 20;
