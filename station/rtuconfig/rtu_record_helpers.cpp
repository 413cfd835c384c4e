#include "station/rtuconfig/rtu_record_helpers.h"

#include <cstring>
#include <string_view>

#include "platform/text.h"
#include "station/core/rtu_map_state.h"
#include "station/core/rtu_record.h"
#include "station/link/command_log.h"

namespace {

constexpr size_t kCodeChars = 12;

bool IsEscaped(unsigned char c) { return c >= 74 && c <= 127; }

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
  platform::CriticalSectionLock hold(LastActivationLock);
  LastActivationImage[kLastActivationCodes + rtuIndex] = 255;
  std::memset(LastActivationImage + kLastActivationRtuTimes + sizeof(SYSTEMTIME) * rtuIndex, 0, sizeof(SYSTEMTIME));
}

template <size_t N>
void SetText(char (&field)[N], std::string_view text) {
  platform::CopyToField(field, N, text);
}

void ClearTime(SYSTEMTIME& t) { t = SYSTEMTIME{}; }

// A state block after reset: bit 0 set, change time cleared.
void ResetStateBlock(RtuStateBlock& block) {
  block.flags = static_cast<uint8_t>(block.flags | 0x01);
  ClearTime(block.changed);
}

}  // namespace

void EncodeRtuFieldText(char* text) {
  char out[2 * kCodeChars + 1];
  size_t n = 0;
  for (size_t i = 0; i < kCodeChars && text[i] != 0; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsEscaped(c)) {
      out[n++] = '\'';
      out[n++] = static_cast<char>(c - 32);
    } else {
      out[n++] = static_cast<char>(c);
    }
  }
  out[n] = 0;
  std::memcpy(text, out, n + 1);
}

void DecodeRtuFieldText(char* text) {
  char out[kCodeChars + 1];
  size_t n = 0;
  const char* p = text;
  while (n < kCodeChars && *p != 0) {
    if (*p == '\'') {
      const char next = p[1];
      out[n++] = static_cast<char>(next + 32);
      if (next == 0) break;  // a trailing apostrophe: nothing past the terminator is read
      p += 2;
    } else {
      out[n++] = *p++;
    }
  }
  out[n] = 0;
  std::memcpy(text, out, n + 1);
}

int32_t CommandExtraSlots(const char16_t* entry, int32_t opcode) {
  switch (opcode) {
    case 9: {  // "Digital Voice": name-number; messages 1..16 fit the entry's own slot
      char16_t local[256];
      platform::CopyU16(local, sizeof local, entry != nullptr ? entry : u"");
      const std::u16string_view text(local);
      const size_t hyphen = text.find(u'-');
      const int64_t number = hyphen == std::u16string_view::npos ? 0 : platform::ParseInt(text.substr(hyphen + 1));
      return (number >= 1 && number <= 16) ? 0 : 1;
    }
    case 22:  // "Power Attenuation"
    case 23:  // "Delay"
    case 42:  // "Repeat Start"
      return 1;
    case 24:  // "Amp / Zone"
      return 2;
    case 44:  // "Ambient Attenuation": the threshold byte
      return 1;
    case 45:  // "Relay 1 Cycle" .. "Relay 4 Cycle": on, off and a 16-bit total
    case 46:
    case 47:
    case 48:
      return 4;
    default:
      return 0;
  }
}

void SetRtuRecordDefaults(RtuRecord* rec) {
  const int64_t number = platform::ParseInt(platform::FieldText(rec->numberText, sizeof rec->numberText));
  if (number < 1 || number > 512) return;
  const uint32_t index = static_cast<uint32_t>(number - 1);

  // The copy takes the type's first 19 bytes, NUL-padded; its last byte is left as it was.
  const size_t typeLength = strnlen(rec->unitType, sizeof rec->unitTypeCopy - 1);
  std::memcpy(rec->unitTypeCopy, rec->unitType, typeLength);
  std::memset(rec->unitTypeCopy + typeLength, 0, sizeof rec->unitTypeCopy - 1 - typeLength);
  ResetMapStateEntry(index);

  rec->commState = 0;
  rec->mapCode = 0;
  std::memset(rec->firmwareVersion, 0, sizeof rec->firmwareVersion);
  rec->lastReportStamp = RtuTimeStamp{};
  rec->statusStampYear = 0;
  SetText(rec->timeEncryptionFlag, "Disabled");
  rec->familyStatusWord = 0;
  rec->statusBytes[0] = 0;
  rec->familyStatusByte26028 = 0;
  SetText(rec->overallStatusText, "Normal");
  ClearTime(rec->changeTimes[0]);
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
  InitRtuTimestamps(rec);
}
