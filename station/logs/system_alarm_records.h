// System alarms: operator-defined rules (SystemAlarm.dat) and their run-time
// state (SystemAlarmStatus.dat), record n - 1 of both files for alarm number
// n (1..255), the globals the system-alarm modules share, and the record
// operations that need no window.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sync.h"
#include "platform/win_types.h"

#pragma pack(push, 1)

// One rule of SystemAlarm.dat (4,504 bytes).
struct SystemAlarmDefinition {
  uint32_t marker;             // kSystemAlarmMarker, written whenever a record is created or saved; never tested
  uint32_t priority;           // 0..9, shown as 01..10
  char eventId[40];            // GUID text, 36 characters
  uint8_t activationFlags[50]; // n non-zero: an activation of function n raises the alarm
  uint8_t reserved98[2];
  uint32_t conditionMask;      // kCondition... bits
  uint32_t faultMask;          // kFault... bits
  uint32_t faultMask2;         // kFault2... bits
  uint32_t ampFailPercent;     // 0 off, 1..100
  char16_t name[128];          // at most 127 characters
  uint32_t siteThreshold;      // RTUs in fault that raise the alarm; 0 = never
  uint8_t reserved376[8];
  uint8_t rtuSelection[512][8];  // [n - 1][0] bit 0: RTU n is watched
  uint8_t groupFlags[11];        // g (0..9) non-zero: notices go to mass-notification group g + 1
  uint8_t reserved4491;
  uint32_t emailFlags;    // bit 0: notices go by e-mail
  uint32_t options;       // kOption... bits
  uint32_t resetMinutes;  // 0 Manual, 1..99,999 Timed, kResetAuto
};

// One entry of an alarm's state per RTU.
struct SystemAlarmRtuEntry {
  uint32_t faults;   // faultMask bits found since the entry was cleared
  uint32_t faults2;  // faultMask2 bits likewise
  uint8_t entryFlags;  // bit 0 counts now, bit 1 in fault since the last reset
  uint8_t reserved[3];
};

// The run-time state of one alarm in SystemAlarmStatus.dat (6,208 bytes).
struct SystemAlarmStatus {
  uint8_t activationHits[50];
  uint8_t reserved50[2];
  uint32_t activeConditions;  // condition bits that raised the alarm since the last reset
  uint32_t stateFlags;        // bit 0: active
  SystemAlarmRtuEntry rtuEntries[512];
  uint8_t reserved6204[4];
};

#pragma pack(pop)

constexpr uint32_t kSystemAlarmDefinitionSize = 4504;
constexpr uint32_t kSystemAlarmStatusSize = 6208;
static_assert(sizeof(SystemAlarmDefinition) == kSystemAlarmDefinitionSize);
static_assert(sizeof(SystemAlarmRtuEntry) == 12);
static_assert(sizeof(SystemAlarmStatus) == kSystemAlarmStatusSize);
static_assert(offsetof(SystemAlarmDefinition, priority) == 4);
static_assert(offsetof(SystemAlarmDefinition, eventId) == 8);
static_assert(offsetof(SystemAlarmDefinition, activationFlags) == 48);
static_assert(offsetof(SystemAlarmDefinition, conditionMask) == 100);
static_assert(offsetof(SystemAlarmDefinition, faultMask) == 104);
static_assert(offsetof(SystemAlarmDefinition, faultMask2) == 108);
static_assert(offsetof(SystemAlarmDefinition, ampFailPercent) == 112);
static_assert(offsetof(SystemAlarmDefinition, name) == 116);
static_assert(offsetof(SystemAlarmDefinition, siteThreshold) == 372);
static_assert(offsetof(SystemAlarmDefinition, rtuSelection) == 384);
static_assert(offsetof(SystemAlarmDefinition, groupFlags) == 4480);
static_assert(offsetof(SystemAlarmDefinition, emailFlags) == 4492);
static_assert(offsetof(SystemAlarmDefinition, options) == 4496);
static_assert(offsetof(SystemAlarmDefinition, resetMinutes) == 4500);
static_assert(offsetof(SystemAlarmRtuEntry, faults2) == 4);
static_assert(offsetof(SystemAlarmRtuEntry, entryFlags) == 8);
static_assert(offsetof(SystemAlarmStatus, activeConditions) == 52);
static_assert(offsetof(SystemAlarmStatus, stateFlags) == 56);
static_assert(offsetof(SystemAlarmStatus, rtuEntries) == 60);

constexpr uint32_t kMaxSystemAlarms = 255;
constexpr uint32_t kSystemAlarmMarker = 0x55555501;
constexpr uint32_t kResetAuto = 0xFFFFFFFF;
constexpr uint32_t kDeleteAllSystemAlarms = 0xFFFFFFFF;

// Station conditions (conditionMask, activeConditions).
constexpr uint32_t kConditionWatchdog = 1u << 0;
constexpr uint32_t kConditionIoBoard = 1u << 1;
constexpr uint32_t kConditionMasterReset = 1u << 2;
constexpr uint32_t kConditionQuietTest = 1u << 3;
constexpr uint32_t kConditionCancel = 1u << 4;
constexpr uint32_t kConditionIpServer = 1u << 5;
constexpr uint32_t kConditionNq4100 = 1u << 6;
constexpr uint32_t kConditionSkyWave = 1u << 7;
constexpr uint32_t kConditionCellModem = 1u << 8;
constexpr uint32_t kConditionOutOfSync = 1u << 9;  // activeConditions only

// RTU faults (faultMask).
constexpr uint32_t kFaultPower = 1u << 0;
constexpr uint32_t kFaultRectifier = 1u << 1;
constexpr uint32_t kFaultAudioCurrent = 1u << 2;
constexpr uint32_t kFaultBattery = 1u << 3;
constexpr uint32_t kFaultPressure = 1u << 4;
constexpr uint32_t kFaultOutOfSync = 1u << 5;
constexpr uint32_t kFaultLocalActivation = 1u << 6;
constexpr uint32_t kFaultIntrusion = 1u << 7;
constexpr uint32_t kFaultRotation = 1u << 8;
constexpr uint32_t kFaultSpare1 = 1u << 9;
constexpr uint32_t kFaultAudioA = 1u << 10;
constexpr uint32_t kFaultAudioB = 1u << 11;
constexpr uint32_t kFaultCharger = 1u << 12;
constexpr uint32_t kFaultCommFail = 1u << 13;
constexpr uint32_t kFaultLastActivation = 1u << 14;
constexpr uint32_t kFaultMotorFuse = 1u << 15;
constexpr uint32_t kFaultAmplifier = 1u << 22;
constexpr uint32_t kFaultPowerUp = 1u << 23;
constexpr uint32_t kFaultBuiltInTest = 1u << 25;
constexpr uint32_t kFaultFirePanel = 1u << 26;
// faultMask2.
constexpr uint32_t kFault2SdCard = 1u << 5;
constexpr uint32_t kFault2LineFault = 1u << 6;
constexpr uint32_t kFault2ChannelCommFail = 1u << 7;
// Input i (1..16): its word (0 faultMask, 1 faultMask2) and bit.
constexpr int InputFaultWord(int i) { return i <= 11 ? 0 : 1; }
constexpr uint32_t InputFaultBit(int i) { return i <= 6 ? 1u << (15 + i) : i <= 11 ? 1u << (20 + i) : 1u << (i - 12); }

// Options.
constexpr uint32_t kOptionAudible = 1u << 2;
constexpr uint32_t OptionRelay(int r) { return 0x10u << r; }  // relay r = 0..7
constexpr uint32_t kOptionAutoPopup = 1u << 12;
constexpr uint32_t kOptionRegenerate = 1u << 13;
constexpr uint32_t kOptionSuppressResetNotice = 1u << 14;
constexpr uint32_t kOptionOutOfService = 1u << 15;
constexpr uint32_t kOptionStatusBar = 1u << 16;

constexpr uint32_t kStateActive = 1u << 0;
constexpr uint8_t kEntryCounts = 1u << 0;
constexpr uint8_t kEntryInFault = 1u << 1;

// Run-time state shared by the system-alarm modules.
extern std::atomic<uint8_t> SystemAlarmCount;         // definitions, 0..255
extern uint32_t SystemAlarmResetCountdown[256];       // seconds left until a Timed reset; 0 none
extern std::atomic<uint8_t> SystemAlarmAudible;       // 1 while an audible alarm sounds
extern std::atomic<uint8_t> SystemAlarmPopupPending;  // an auto-popup alarm was raised
extern std::atomic<HWND> SystemAlarmWindow;           // the open System Alarm window, or null
extern platform::CriticalSection SystemAlarmLock;     // serialises CheckSystemAlarms and the record files

// Paths of the two files in the data folder.
std::string SystemAlarmDefinitionsPath();
std::string SystemAlarmStatusPath();

// Sets SystemAlarmCount from the size of SystemAlarm.dat in whole records,
// cutting the file to 255 records when it is longer.
void CountSystemAlarms();

// Appends a new, empty definition (in service, Manual reset, a new event id)
// and its zeroed state as alarm SystemAlarmCount + 1, and publishes it.
// False when 255 alarms exist or a file cannot be written.
bool AppendSystemAlarm();

// Deletes the last alarm (number = the count of definitions) or all of them
// (kDeleteAllSystemAlarms); any other number changes nothing. The owner
// window is not used; the caller adjusts SystemAlarmCount.
void DeleteSystemAlarms(HWND owner, uint32_t number);

// Appends the names of the faults set in faults {faultMask bits, faultMask2
// bits}, then of the status's conditions and activations, each followed by
// ",", to text (sizeBytes bytes); the trailing "," is removed at the end.
// Returns the length of the text before that removal.
uint32_t FormatFaultList(const SystemAlarmStatus& status, const uint32_t faults[2], char16_t* text,
                         uint32_t sizeBytes);

// A new GUID text "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (36 characters).
std::string NewEventId();

// Record index of a file of size-byte records; true when it was read or
// written whole. A failed write leaves the file as it was.
bool ReadAlarmRecord(const std::string& path, uint32_t index, void* rec, uint32_t size);
bool WriteAlarmRecord(const std::string& path, uint32_t index, const void* rec, uint32_t size);
