// The table through which the lower folders (link, activation, logs,
// network) hand station events to the remote API's publishers without
// including it. The remote API fills it at start-up (RegisterApiPublishers);
// a slot left empty means the API is not part of this program (tests of a
// lower folder): the caller then publishes nothing and logs the gap once
// (station/core/missing_service.h).
#pragma once

#include <cstdint>

struct ActivationRecord;
struct SystemAlarmDefinition;

struct ApiPublisherTable {
  int32_t (*rtuStatus)(uint32_t number);
  void (*resetRtus)(const uint32_t numbers[512]);
  void (*templateActivation)(const ActivationRecord& record);
  void (*activation)(const ActivationRecord& record);
  void (*codeNames)(const uint8_t changed[200]);
  void (*hotkeyChange)(const ActivationRecord& record, uint32_t action);
  void (*templateChange)(int32_t number, uint32_t action, const ActivationRecord* record);
  void (*systemAlarm)(uint32_t number, uint32_t state, const SystemAlarmDefinition& def);
  void (*ipServerStatus)();
  void (*alertAssistConfig)();
  void (*alertAssistEvent)(const char* subject, const char* body);
};

// Sets the table (start-up; null empties it). The table must outlive its use.
void SetApiPublishers(const ApiPublisherTable* table);
// The table in use, null when none is set. Any thread.
const ApiPublisherTable* ApiPublishers();
