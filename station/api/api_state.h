// The remote API's process-wide state: its lock, the pending event
// identifier of the last request, and the per-client change tracking of the
// seven data groups. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sync.h"

// Serialises the builders' system-log lines and every access to the state below.
extern platform::CriticalSection ApiLock;

// 1 at start-up, 0 at shutdown; the lock lives for the whole run.
void InitApiModule(int32_t flag);

// The identifier the last request handler took from its request's "eventID"
// (at most 39 characters), empty when none. Read and written under ApiLock.
std::string PendingEventId();
void SetPendingEventId(const std::string& id);  // cut to 39 characters
void ClearPendingEventId();

// The data groups of "get delta", in the order of its members.
enum ApiGroup : uint32_t {
  kApiGroupSystem = 0,               // base.dat
  kApiGroupHotkeys = 1,              // hotkey.dat
  kApiGroupSystemLog = 2,            // alarmlog.dat
  kApiGroupVoice = 3,                // voice.txt
  kApiGroupRtu = 4,                  // rtu.dat
  kApiGroupSystemAlarm = 5,          // SystemAlarmStatus.dat
  kApiGroupActivationTemplates = 6,  // templates.dat
  kApiGroupCount = 7,
};
inline constexpr uint32_t kApiClientSlots = 10;
// The cloud link's own slot, beside the REST clients' and never given to one.
inline constexpr uint32_t kCloudApiSlot = kApiClientSlots;

// Clears the client's read flag of the group when the group's file changed
// since the client read it.
void NoteGroupFileChange(uint32_t group, uint32_t slot);
// What a builder does after it read the group's file: the client has read it.
void MarkGroupRead(uint32_t group, uint32_t slot);
// The client's read flag: true when it read the group since its file last changed.
bool GroupReadFlag(uint32_t group, uint32_t slot);
// The REST server's client table: a client's flags (and read stamps) follow
// it to another slot; a slot given to a newcomer starts with nothing read.
void MoveGroupReadFlags(uint32_t fromSlot, uint32_t toSlot);
void ClearGroupReadFlags(uint32_t slot);
