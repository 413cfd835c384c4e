// What the siren controller families' decoders share: bounded reads of a
// reply, the named places of the record's status fields that the record
// keeps in generic arrays, and the "Acked" notice. UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/win_types.h"
#include "station/core/rtu_record.h"

// A reply's information field (offset 0 the kind byte) of length L: a byte
// at or beyond L, or beyond the buffer, reads as 0.
class ReplyBytes {
 public:
  ReplyBytes(const uint8_t* info, int64_t length, size_t capacity)
      : info_(info), length_(info == nullptr || length < 0 ? 0 : static_cast<size_t>(length)) {
    if (length_ > capacity) length_ = capacity;
  }
  uint8_t operator[](size_t i) const { return i < length_ ? info_[i] : 0; }
  uint16_t Be16(size_t i) const { return static_cast<uint16_t>((*this)[i] << 8 | (*this)[i + 1]); }
  uint16_t Le16(size_t i) const { return static_cast<uint16_t>((*this)[i] | (*this)[i + 1] << 8); }
  size_t length() const { return length_; }

 private:
  const uint8_t* info_;
  size_t length_;
};

// The change times at 27002 + 16 i (RtuRecord::changeTimes).
enum ChangeTime : uint8_t {
  kLastCommTime = 0,
  kPowerChangeTime = 1,
  kBatteryChangeTime = 2,
  kSdCardChangeTime = 3,
  kIntrusionChangeTime = 4,
  kMotorFuseChangeTime = 5,
  kChargerChangeTime = 6,
  kRectifierChangeTime = 7,
  kTimeSyncChangeTime = 8,
  kLastActivationChangeTime = 9,
  kInputChangeTime0 = 10,  // input 1 of an IP unit; digital input 2 of a satellite terminal
  kTerminalIsoPowerChangeTime = 16,
};
// The change times at 27686 + 16 i (RtuRecord::furtherChangeTimes).
enum FurtherChangeTime : uint8_t {
  kLocalActivationChangeTime = 0,
  kAudioCurrentChangeTime = 1,
  kPressureChangeTime = 2,
  kRotationChangeTime = 3,
  kAudioAChangeTime = 4,
  kAudioBChangeTime = 5,
  kSpare1ChangeTime = 6,
};

// Amplifier k (1..16): its 48-byte entry, VoltageText char[8], CurrentText
// char[8], StatusText char[28], u32 FailLatch.
RtuStatusEntry& AmplifierEntry(RtuRecord& rec, uint32_t k);
inline char* AmplifierVoltageText(RtuStatusEntry& e) { return reinterpret_cast<char*>(e.values); }
inline char* AmplifierCurrentText(RtuStatusEntry& e) { return reinterpret_cast<char*>(e.values + 8); }
inline constexpr size_t kAmplifierValueText = 8;
inline constexpr size_t kAmplifierStatusText = 28;
uint32_t AmplifierFailLatch(const RtuStatusEntry& e);
void SetAmplifierFailLatch(RtuStatusEntry& e, uint32_t latch);

// The satellite terminal's points at 26580 + 24 k: the 32-bit value each begins with.
enum TerminalPoint : uint8_t {
  kTerminalCancelCount = 0,
  kTerminalAlertCount = 1,
  kTerminalQuietTestCount = 2,
  kTerminalDcInputRaw = 3,
  kTerminalAudioCurrentFlag = 4,
  kTerminalDigitalInput0 = 5,  // inputs 2..4 at 5..7
  kTerminalPowerFlag = 8,
  kTerminalIsoPowerFlag = 9,
};
uint32_t& TerminalValue(RtuRecord& rec, TerminalPoint point, uint32_t offset = 0);

// Byte places of the battery and charger data, which the record keeps in
// generic arrays.
inline constexpr size_t kBatteryCountAt = 27890;
inline constexpr size_t kBatteryBlockAt = 27891;  // 12 bytes x 4
inline constexpr size_t kBatteryBlockSize = 12;
inline constexpr size_t kBatteryBlocks = 4;
inline constexpr size_t kChargerBlockAt = 27939;  // 21 bytes; 19..20 the alarm word
inline constexpr size_t kChargerBlockSize = 21;
inline constexpr size_t kChargerFlagsAt = 27960;  // bit 0 solar charger, bit 1 data valid
inline constexpr size_t kChargerPassTimeAt = 27961;
inline constexpr size_t kChargerFailTimeAt = 27977;
inline constexpr size_t kBatteryFlagsAt = 27993;  // bit 0 lithium battery, bit 1 data valid
inline constexpr size_t kBatteryPassTimeAt = 27994;
inline constexpr size_t kBatteryFailTimeAt = 28010;
inline uint8_t* RecordBytes(RtuRecord& rec) { return reinterpret_cast<uint8_t*>(&rec); }
void StoreRecordTime(RtuRecord& rec, size_t at, const SYSTEMTIME& time);

// The 8-bit text of a record field, within the field; a set keeps the bytes
// after the terminator as they were.
bool FieldIs(const char* field, size_t size, std::string_view text);
void SetField(char* field, size_t size, std::string_view text);

// "Acked" (UI text 421) appended to the command lists of the open "Send
// Message to Rtu", "Activation Hot Keys" and "Manual Activation" windows and
// shown in part 1 of the main window's status bar.
void ShowAckedLines();
