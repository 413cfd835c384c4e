/*
 * Keeps system alarms as two files of fixed-size records, definitions and states, in which the
 * same index means the same alarm. Records are added and removed only at the end, so the index of
 * an existing alarm does not shift. CountSystemAlarms derives the shared count from the definition
 * file, and AppendSystemAlarm raises it once a new definition is stored. Appending and deleting
 * hold SystemAlarmLock and publish a notice after the files have changed. FormatFaultList turns
 * stored fault bits, conditions and activations into text.
 */
#include "station/logs/system_alarm_records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/files.h"
#include "platform/random.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/function_names.h"
#include "station/core/text_helpers.h"
#include "station/logs/log_helpers.h"
#include "station/logs/notice_services.h"

// Also the index the next appended alarm gets. It has 8 bits, so kMaxSystemAlarms must not exceed
// 255, or the casts below would wrap.
std::atomic<uint8_t> SystemAlarmCount{0};
uint32_t SystemAlarmResetCountdown[256] = {};
std::atomic<uint8_t> SystemAlarmAudible{0};
std::atomic<uint8_t> SystemAlarmPopupPending{0};
std::atomic<HWND> SystemAlarmWindow{nullptr};
platform::CriticalSection SystemAlarmLock;

namespace {

constexpr const char* kModule = "systemalarm";

// Uses the error_code form, so a failure comes back as false and not as an exception.
bool Resize(const std::string& path, uint64_t size) {
  std::error_code error;
  std::filesystem::resize_file(path, size, error);
  return !error;
}

// UI texts of the fault names.
constexpr int kInput = 966, kActivation = 390;

// word picks the element of the two-word fault array that bit belongs to.
struct Named {
  int word;  // 0 faults, 1 faults2
  uint32_t bit;
  int text;
};
// Fault names in list order; the inputs come after "Channel Comm Fail".
constexpr Named kFaultsBeforeInputs[] = {
    {0, kFaultPower, 376},    {0, kFaultAmplifier, 386}, {0, kFaultAudioA, 383},   {0, kFaultAudioB, 384},
    {0, kFaultBattery, 226},  {0, kFaultCharger, 385},   {0, kFaultCommFail, 202}, {1, kFault2ChannelCommFail, 1020},
};
constexpr Named kFaultsAfterInputs[] = {
    {0, kFaultIntrusion, 227},      {0, kFaultLastActivation, 89}, {0, kFaultLocalActivation, 229},
    {0, kFaultAudioCurrent, 378},   {0, kFaultMotorFuse, 238},     {0, kFaultPressure, 379},
    {0, kFaultRectifier, 377},      {0, kFaultRotation, 382},      {0, kFaultSpare1, 836},
    {0, kFaultOutOfSync, 380},      {0, kFaultPowerUp, 381},       {0, kFaultBuiltInTest, 910},
    {0, kFaultFirePanel, 1015},     {1, kFault2SdCard, 234},       {1, kFault2LineFault, 1059},
};
struct Condition {
  uint32_t bit;
  int text;  // 0: the IP server's name by the settings
};
constexpr Condition kConditions[] = {
    {kConditionWatchdog, 392}, {kConditionIoBoard, 652},   {kConditionIpServer, 0},    {kConditionNq4100, 853},
    {kConditionSkyWave, 859},  {kConditionCellModem, 1182}, {kConditionOutOfSync, 380},
};
// Kept apart from kConditions because these are activations: they are listed last and carry the
// activation prefix.
constexpr Condition kActivationConditions[] = {
    {kConditionMasterReset, 140}, {kConditionQuietTest, 54}, {kConditionCancel, 141}};

// sizeBytes is the size of the whole buffer in bytes, not the room left in it. Each name brings
// its own comma, and FormatFaultList removes the last one.
void AppendName(char16_t* text, uint32_t sizeBytes, std::u16string_view name) {
  const std::u16string piece = std::u16string(name) + u",";
  SafeWcsCat(text, piece.c_str(), sizeBytes);
}

const char16_t* IpServerName() {
  const BaseRecord* base = Settings();
  return UiText(base != nullptr && base->ipServerKind == 1 ? 353 : 1190);
}

}  // namespace

std::string SystemAlarmDefinitionsPath() { return DataFilePath("SystemAlarm.dat"); }
std::string SystemAlarmStatusPath() { return DataFilePath("SystemAlarmStatus.dat"); }

// A short read counts as failure, so a partial record at the end of a file is not taken for a
// whole one. The offset is computed in 64 bits.
bool ReadAlarmRecord(const std::string& path, uint32_t index, void* rec, uint32_t size) {
  return platform::ReadAt(path, static_cast<int64_t>(index) * size, rec, size) == size;
}

// AppendSystemAlarm writes at the index just past the last record, which is how the file grows; it
// creates the file first.
bool WriteAlarmRecord(const std::string& path, uint32_t index, const void* rec, uint32_t size) {
  return platform::WriteAtExisting(path, static_cast<int64_t>(index) * size, rec, size) == size;
}

void CountSystemAlarms() {
  // Cleared first, so a missing file leaves no alarms in service.
  SystemAlarmCount = 0;
  const std::string path = SystemAlarmDefinitionsPath();
  int64_t size = platform::FileSize(path);
  if (size < 0) return;
  if (size / kSystemAlarmDefinitionSize > kMaxSystemAlarms) {
    if (!Resize(path, static_cast<uint64_t>(kMaxSystemAlarms) * kSystemAlarmDefinitionSize)) {
      LogError("File error", __LINE__, kModule);
    }
    // Read again because the cut may have failed; the minimum below then still caps the count.
    size = platform::FileSize(path);
  }
  const int64_t count = std::min<int64_t>(size / kSystemAlarmDefinitionSize, kMaxSystemAlarms);
  if (size % kSystemAlarmDefinitionSize != 0) LOG_ERROR("SystemAlarm.dat ends in a partial record; it is ignored");
  SystemAlarmCount = static_cast<uint8_t>(count);
}

std::string NewEventId() {
  uint8_t b[16] = {};
  if (!platform::RandomBytes(b, sizeof b)) {
    // Falls back to the plain generator, so an id is produced even when the first source fails.
    for (auto& byte : b) byte = static_cast<uint8_t>(platform::RandomU32());
  }
  // Keeps the low four bits and forces the high ones, so 0xFF becomes 0x4F; in the next step 0xFF
  // becomes 0xBF.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // variant 1
  char text[40];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

// The definition is written first because it decides whether the alarm exists. If that fails, the
// count stays as it was; a failed status write is only logged, since the list shows an unreadable
// state as inactive.
bool AppendSystemAlarm() {
  platform::CriticalSectionLock hold(SystemAlarmLock);
  const uint32_t index = SystemAlarmCount.load();
  if (index >= kMaxSystemAlarms) return false;
  const std::string defPath = SystemAlarmDefinitionsPath();
  const std::string statusPath = SystemAlarmStatusPath();
  if (!platform::CreateEmptyFileIfMissing(defPath) || !platform::CreateEmptyFileIfMissing(statusPath)) {
    LogError("File error", __LINE__, kModule);
    return false;
  }
  auto def = std::make_unique<SystemAlarmDefinition>();
  std::memset(def.get(), 0, sizeof *def);
  def->marker = kSystemAlarmMarker;
  platform::CopyToField(def->eventId, sizeof def->eventId, NewEventId());
  if (!WriteAlarmRecord(defPath, index, def.get(), kSystemAlarmDefinitionSize)) {
    LogError("File error", __LINE__, kModule);
    return false;
  }
  auto status = std::make_unique<SystemAlarmStatus>();
  std::memset(status.get(), 0, sizeof *status);
  if (!WriteAlarmRecord(statusPath, index, status.get(), kSystemAlarmStatusSize)) {
    LogError("File error", __LINE__, kModule);
  }
  // Raised only after the definition is on disk, so a reader that goes by the count finds a record
  // there.
  SystemAlarmCount = static_cast<uint8_t>(index + 1);
  PublishSystemAlarm(index, 1, *def);
  return true;
}

// number starts at 1. The number of alarms is taken from the file size and not from
// SystemAlarmCount, which is left unchanged here.
void DeleteSystemAlarms(HWND owner, uint32_t number) {
  platform::CriticalSectionLock hold(SystemAlarmLock);
  const std::string defPath = SystemAlarmDefinitionsPath();
  const std::string statusPath = SystemAlarmStatusPath();
  const int64_t size = platform::FileSize(defPath);
  if (size < 0) {
    LogError("File error", __LINE__, kModule);
    return;
  }
  const bool statusOpen = platform::CreateEmptyFileIfMissing(statusPath);
  if (!statusOpen) LogError("File error", __LINE__, kModule);
  const uint32_t count = static_cast<uint32_t>(size / kSystemAlarmDefinitionSize);
  auto def = std::make_unique<SystemAlarmDefinition>();
  std::memset(def.get(), 0, sizeof *def);

  if (number == kDeleteAllSystemAlarms) {
    if (!Resize(defPath, 0)) LogError("File error", __LINE__, kModule);
    if (statusOpen && !Resize(statusPath, 0)) LogError("File error", __LINE__, kModule);
    // No single alarm stands for the whole deletion, so the notice carries a blank definition with
    // only the marker set.
    def->marker = kSystemAlarmMarker;
    PublishSystemAlarm(0, 4, *def);
    return;
  }
  if (number == 0 || number != count) return;  // only the last alarm can go
  // Read before the cut, because the notice at the end needs the definition after its record is
  // gone.
  if (!ReadAlarmRecord(defPath, number - 1, def.get(), kSystemAlarmDefinitionSize)) {
    LogError("File error", __LINE__, kModule);
    return;
  }
  if (!Resize(defPath, static_cast<uint64_t>(number - 1) * kSystemAlarmDefinitionSize)) {
    LogError("File error", __LINE__, kModule);
    return;
  }
  // Deleting alarm 5 keeps four status records. The size is tested first because resizing a
  // shorter file would lengthen it.
  const uint64_t statusEnd = static_cast<uint64_t>(number - 1) * kSystemAlarmStatusSize;
  if (statusOpen && platform::FileSize(statusPath) > static_cast<int64_t>(statusEnd) &&
      !Resize(statusPath, statusEnd)) {
    LogError("File error", __LINE__, kModule);
  }
  PublishSystemAlarm(number - 1, 3, *def);
}

// Appends to text without clearing it, so the caller must pass a terminated string. The faults
// come from the separate array, while conditions and activations come from status.
uint32_t FormatFaultList(const SystemAlarmStatus& status, const uint32_t faults[2], char16_t* text,
                         uint32_t sizeBytes) {
  if (text == nullptr || sizeBytes < 2) return 0;
  auto has = [&](int word, uint32_t bit) { return (faults[word] & bit) != 0; };
  for (const Named& n : kFaultsBeforeInputs) {
    if (has(n.word, n.bit)) AppendName(text, sizeBytes, UiText(n.text));
  }
  for (int i = 1; i <= 16; ++i) {
    // The sixteen inputs are spread over both fault words, so the word is looked up for each input
    // as well as the bit.
    if (has(InputFaultWord(i), InputFaultBit(i))) {
      AppendName(text, sizeBytes, platform::FormatW(u"%s %d", UiText(kInput), i));
    }
  }
  for (const Named& n : kFaultsAfterInputs) {
    if (has(n.word, n.bit)) AppendName(text, sizeBytes, UiText(n.text));
  }
  for (const Condition& c : kConditions) {
    if (status.activeConditions & c.bit) AppendName(text, sizeBytes, c.text != 0 ? UiText(c.text) : IpServerName());
  }
  for (uint32_t n = 0; n < 50; ++n) {
    if (status.activationHits[n] == 0) continue;
    char16_t entry[256];
    // The index in activationHits is not used as the function code directly; FunctionCodeOfByte
    // converts it before the name is looked up.
    platform::FormatWTo(entry, sizeof entry, u"%s %s", UiText(kActivation), FunctionCodeName(Settings(), FunctionCodeOfByte(n)));
    AppendName(text, sizeBytes, entry);
  }
  for (const Condition& c : kActivationConditions) {
    if (status.activeConditions & c.bit) {
      AppendName(text, sizeBytes, platform::FormatW(u"%s %s", UiText(kActivation), UiText(c.text)));
    }
  }
  const uint32_t length = static_cast<uint32_t>(platform::U16Length(text, sizeBytes / 2));
  // Cuts the last comma. The returned length still counts it, so "Power," gives the text "Power"
  // and the result 6; an empty list gives 0.
  if (length >= 2) text[length - 1] = 0;
  return length;
}
