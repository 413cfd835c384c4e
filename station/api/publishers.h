// The push-event publishers: each fills one PushEvent and hands it to the two
// event transports, the REST client (NotifyRestClient) and the cloud link
// (QueueCloudPush), which copy it before the publisher returns. No publisher
// builds a document or takes a lock of its own.
//
// The publishers that lower folders call (link, activation, logs, network) are
// reached through the table of station/core/api_publisher_table.h, which
// RegisterApiPublishers fills; the others are called directly.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"
#include "station/core/push_event.h"

struct ActivationRecord;
struct SystemAlarmDefinition;

// Fills the lower folders' publisher table (program start-up).
void RegisterApiPublishers();

// The GUID text the last template or hot-key start made, kept for the
// activation that follows; empty when none. Under ApiLock.
std::string LastTemplateEventId();
// When the last reset_rtus or appversion event document was built (UTC);
// zero at start. Under ApiLock.
SYSTEMTIME LastPushTime();
void SetLastPushTime(const SYSTEMTIME& utc);

// Type 18 (flavour 0, the station) or 20 (1, the IP-server software).
void PublishAppVersion(int32_t flavour);
// Type 8: the system configuration changed.
void PublishSystemConfig();
// Type 14 (silent in Demo Mode): subject (255 characters) and body (1,023), 8-bit texts.
void PublishAlertAssistEvent(const char* subject, const char* body);
// Type 13 (silent on a client station).
void PublishAlertAssistConfig();
// Type 19, action 5: the IP-server links changed.
void PublishIpServerStatus();

// What the table holds; the callers use the lower folders' functions of the same names.
namespace api_push {
int32_t PublishRtuStatus(uint32_t number);
void PublishResetRtus(const uint32_t numbers[512]);
void PublishTemplateActivation(const ActivationRecord& record);
void PublishActivation(const ActivationRecord& record);
void PublishCodeNames(const uint8_t changed[200]);
void PublishHotkeyChange(const ActivationRecord& record, uint32_t action);
void PublishTemplateChange(int32_t number, uint32_t action, const ActivationRecord* record);
void PublishSystemAlarm(uint32_t number, uint32_t state, const SystemAlarmDefinition& def);
}  // namespace api_push
