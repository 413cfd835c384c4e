// The places of the IP speaker units' status in the RTU record that the
// record keeps in generic fields, by the names the decoders and formatters
// of these units use. The change times are the controllers' named places
// (station/controllers/decoder_helpers.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "station/controllers/decoder_helpers.h"
#include "station/core/rtu_record.h"
#include "station/core/time_helpers.h"

// Byte 23020: the ambient sound level in dB.
inline uint8_t& AmbientSoundLevel(RtuRecord& rec) { return rec.statusBytes[0]; }
inline uint8_t AmbientSoundLevel(const RtuRecord& rec) { return rec.statusBytes[0]; }
// Byte 23042: "ENABLED" / "DISABLED" of the unit's option bit 7, char[9].
inline char* OptionBit7Text(RtuRecord& rec) { return rec.familyStatusTexts; }
inline constexpr size_t kOptionBit7TextSize = 9;
// Byte 26028: the count of saved digital-voice messages.
inline uint8_t& SavedVoiceCount(RtuRecord& rec) { return rec.familyStatusByte26028; }
// Byte 26036: non-zero when the unit's SD memory card is supervised.
inline uint8_t SdCardMonitor(const RtuRecord& rec) { return rec.hasSdCard; }
// Byte 26040: 1 while an SD card failure is in force.
inline uint8_t& SdCardFailLatch(RtuRecord& rec) { return rec.sdCardFault; }
// Bytes 23444 and 23448: the unit's cancel and alert counts.
inline uint32_t& CancelCount(RtuRecord& rec) { return rec.statusValue1; }
inline uint32_t& AlertCount(RtuRecord& rec) { return rec.statusValue2; }
// Byte 23440: the last function the unit executed.
inline uint8_t& LastFunction(RtuRecord& rec) { return rec.secondFunction; }
// Input i (1..6): its state byte (1 active) and the time of its last change.
inline uint8_t& InputState(RtuRecord& rec, uint32_t i) { return rec.inputs[i - 1].state; }
inline SYSTEMTIME& InputChangeTime(RtuRecord& rec, uint32_t i) { return rec.changeTimes[kInputChangeTime0 + i - 1]; }
inline const SYSTEMTIME& InputChangeTime(const RtuRecord& rec, uint32_t i) {
  return rec.changeTimes[kInputChangeTime0 + i - 1];
}

// A reported {minute, hour, day, month} stamp is valid when minute < 60,
// hour < 24, 1 <= day <= 31 and 1 <= month <= 12.
inline bool ValidUnitStamp(const RtuTimeStamp& s) {
  return s.minute < 60 && s.hour < 24 && s.day >= 1 && s.day <= 31 && s.month >= 1 && s.month <= 12;
}
// The stamp of reply bytes at .. at + 3.
inline RtuTimeStamp UnitStampAt(const ReplyBytes& r, size_t at) { return {r[at], r[at + 1], r[at + 2], r[at + 3]}; }
// Now's minute, hour, day and month.
inline RtuTimeStamp StampOf(const SYSTEMTIME& t) {
  return {static_cast<uint8_t>(t.wMinute), static_cast<uint8_t>(t.wHour), static_cast<uint8_t>(t.wDay),
          static_cast<uint8_t>(t.wMonth)};
}
