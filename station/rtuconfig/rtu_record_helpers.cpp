/*
 * Puts the status part of a record back to that of a unit without reports and keeps two shared
 * tables in step with it. The number text is checked first, so a record without a valid number
 * changes neither itself nor the tables. The map entry and the last-activation entry are reached
 * by the number minus one. Change times are cleared along the way and stamped by the closing call,
 * so the clearing has to come before it.
 */
#include "station/rtuconfig/rtu_record_helpers.h"

#include <cstring>
#include <string_view>

#include "platform/text.h"
#include "station/core/rtu_map_state.h"
#include "station/core/rtu_record.h"
#include "station/link/command_log.h"

namespace {

// The RTU's map entry (index = number - 1) in the state that the record's
// cleared map code stores: blue, not blinking, out of communication failure.
// A waiting intercom call request and the blink phase stay.
void ResetMapStateEntry(uint32_t rtuIndex) {
  if (rtuIndex >= kMapStateEntries) return;
  EditRtuMapEntry(rtuIndex, [](RtuMapEntry& entry) { ApplyMapCode(entry, 0); });
}

// The RTU's entry of the last-activation table: no function (255), no time.
void ResetLastActivationEntry(uint32_t rtuIndex) {
  if (rtuIndex >= kMapStateEntries) return;
  // Code and time change under one hold of the lock, so another holder never sees the new code
  // with the old time.
  platform::CriticalSectionLock hold(LastActivationLock);
  LastActivationImage[kLastActivationCodes + rtuIndex] = 255;
  // The times form an array of 16-byte SYSTEMTIME values: RTU 5, index 4, starts 64 bytes into it.
  std::memset(LastActivationImage + kLastActivationRtuTimes + sizeof(SYSTEMTIME) * rtuIndex, 0, sizeof(SYSTEMTIME));
}

// N is deduced from the field's declaration, so the bound follows a resized field, and a bare
// pointer does not compile.
template <size_t N>
void SetText(char (&field)[N], std::string_view text) {
  platform::CopyToField(field, N, text);
}

void ClearTime(SYSTEMTIME& t) { t = SYSTEMTIME{}; }

// A state block after reset: bit 0 set, change time cleared.
void ResetStateBlock(RtuStateBlock& block) {
  // The other bits are kept: 0xEE becomes 0xEF.
  block.flags = static_cast<uint8_t>(block.flags | 0x01);
  ClearTime(block.changed);
}

}  // namespace

void SetRtuRecordDefaults(RtuRecord* rec) {
  const int64_t number = platform::ParseInt(platform::FieldText(rec->numberText, sizeof rec->numberText));
  // Tested before the narrowing below, where number 0 would turn into index 4294967295.
  if (number < 1 || number > 512) return;
  const uint32_t index = static_cast<uint32_t>(number - 1);

  // The copy takes the type's first 19 bytes, NUL-padded; its last byte is left as it was.
  const size_t typeLength = strnlen(rec->unitType, sizeof rec->unitTypeCopy - 1);
  std::memcpy(rec->unitTypeCopy, rec->unitType, typeLength);
  // Clears what a longer earlier type left behind: "DIV-800" gives 7 copied bytes and 12 zeros.
  std::memset(rec->unitTypeCopy + typeLength, 0, sizeof rec->unitTypeCopy - 1 - typeLength);
  ResetMapStateEntry(index);

  rec->commState = 0;
  // The same code that ResetMapStateEntry applies, so record and map agree.
  rec->mapCode = 0;
  std::memset(rec->firmwareVersion, 0, sizeof rec->firmwareVersion);
  rec->lastReportStamp = RtuTimeStamp{};
  rec->statusStampYear = 0;
  SetText(rec->timeEncryptionFlag, "Disabled");
  rec->familyStatusWord = 0;
  rec->statusBytes[0] = 0;
  rec->familyStatusByte26028 = 0;
  SetText(rec->overallStatusText, "Normal");
  // Of changeTimes, this function clears 0 to 8 and 10 to 16; entry 9 keeps its value.
  ClearTime(rec->changeTimes[0]);
  // Only the times are cleared; the channels' flags stay.
  for (RtuStateBlock& channel : rec->channelStates) ClearTime(channel.changed);

  // Status texts and their change times.
  SetText(rec->powerText, "Pass");
  ClearTime(rec->changeTimes[1]);
  SetText(rec->batteryText, "Pass");
  ClearTime(rec->changeTimes[2]);
  SetText(rec->pressureText, "Pass");
  ClearTime(rec->furtherChangeTimes[2]);
  ClearTime(rec->changeTimes[7]);
  SetText(rec->doorText, "Closed");
  ClearTime(rec->changeTimes[4]);
  SetText(rec->timeSyncText, "Pass");
  ClearTime(rec->changeTimes[8]);
  SetText(rec->chargerText, "Pass");
  ClearTime(rec->changeTimes[6]);
  SetText(rec->spare1Text, "Pass");
  ClearTime(rec->furtherChangeTimes[6]);
  rec->sdCardFault = 0;
  ClearTime(rec->changeTimes[3]);
  // Here the whole flags byte goes to 0, unlike in ResetStateBlock, which sets bit 0.
  rec->state27308.flags = 0;
  ClearTime(rec->state27308.changed);
  rec->state27800.flags = 0;
  ClearTime(rec->state27800.changed);
  rec->familyStatusFlag = 0;
  ClearTime(rec->changeTimes[5]);

  rec->runningFunction = 255;
  rec->secondFunction = 255;
  rec->unitClock = RtuTimeStamp{};
  rec->rtuClockYear = 0;
  rec->lastActivationFlags = 0;
  SetText(rec->localActivationText, "Reset");
  SetText(rec->audioCurrentText, "Reset");
  SetText(rec->rotationText, "Reset");
  SetText(rec->audioAText, "Reset");
  SetText(rec->audioBText, "Reset");
  rec->statusValue2 = 0;
  rec->statusValue1 = 0;
  rec->familyStatusValue = 0;
  std::memset(rec->entryFlags, 0, sizeof rec->entryFlags);
  std::memset(rec->entryFlags2, 0, sizeof rec->entryFlags2);
  for (RtuStatusEntry& entry : rec->statusEntries) {
    std::memset(entry.values, 0, sizeof entry.values);
    SetText(entry.text, "Reset");
  }
  for (RtuStatusEntry& entry : rec->statusEntriesHigh) {
    std::memset(entry.values, 0, sizeof entry.values);
    SetText(entry.text, "Reset");
  }
  for (RtuStateBlock& input : rec->states) ResetStateBlock(input);
  for (RtuInputEntry& input : rec->inputs) input.state = 0;
  for (int i = 10; i <= 16; ++i) ClearTime(rec->changeTimes[i]);  // the inputs' times and the one at 27258
  for (RtuStateBlock& output : rec->furtherStates) ResetStateBlock(output);
  std::memset(rec->digitalRadioStatus, 0, sizeof rec->digitalRadioStatus);
  std::memset(rec->linkQuality, 0, sizeof rec->linkQuality);
  rec->satelliteLevel = 0;
  std::memset(rec->satelliteLevelText, 0, sizeof rec->satelliteLevelText);

  ResetLastActivationEntry(index);
  // Has to stay last: it fills in the current time for change times cleared above, and a later
  // clearing would wipe it out.
  InitRtuTimestamps(rec);
}
