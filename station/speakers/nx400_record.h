// The NX400 family's places in the RTU record (Orvalent-NX400, Orvalent-NX35,
// LN300) that the record keeps under generic names: the ambient level and the
// spare byte, the option text, the four inputs and the isolated power supply,
// the SD card setting, latch and saved-message count, and their change times.
#pragma once

#include <cstddef>
#include <cstdint>

#include "station/controllers/decoder_helpers.h"
#include "station/core/rtu_record.h"

namespace nx400 {

inline constexpr uint32_t kInputs = 4;

inline uint8_t& AmbientSoundLevel(RtuRecord& rec) { return rec.statusBytes[0]; }
inline uint8_t AmbientSoundLevel(const RtuRecord& rec) { return rec.statusBytes[0]; }
inline uint8_t& SpareStatusByte(RtuRecord& rec) { return rec.statusBytes[1]; }
// "ENABLED" / "DISABLED" of option bit 7 (char[9]).
inline char* OptionBit7Text(RtuRecord& rec) { return rec.familyStatusTexts; }
inline constexpr size_t kOptionBit7TextSize = 9;

// Input i (1..4): 1 active, 0 inactive.
inline uint8_t& InputState(RtuRecord& rec, uint32_t i) { return rec.inputs[i - 1].state; }
inline uint8_t InputState(const RtuRecord& rec, uint32_t i) { return rec.inputs[i - 1].state; }
// The isolated power supply: non-zero while failed (the place of input 5).
inline uint8_t& IsoPowerFail(RtuRecord& rec) { return rec.inputs[4].state; }
inline uint8_t IsoPowerFail(const RtuRecord& rec) { return rec.inputs[4].state; }

inline uint8_t& SavedVoiceCount(RtuRecord& rec) { return rec.familyStatusByte26028; }
inline uint8_t SavedVoiceCount(const RtuRecord& rec) { return rec.familyStatusByte26028; }
// The RTU configuration's "SD Memory Card" check box.
inline uint8_t SdCardMonitor(const RtuRecord& rec) { return rec.hasSdCard; }
inline uint8_t& SdCardFailLatch(RtuRecord& rec) { return rec.sdCardFault; }
inline uint8_t SdCardFailLatch(const RtuRecord& rec) { return rec.sdCardFault; }

// Flags bit 2: the unit has no audio-current sensing.
inline bool NoAudioCurrentSensing(const RtuRecord& rec) { return (rec.optionBits & 0x04) != 0; }

// Change times.
inline constexpr uint32_t kIsoPowerChangeTime = kInputChangeTime0 + 4;
template <class R>
auto& SdCardChangeTime(R& rec) { return rec.changeTimes[kSdCardChangeTime]; }
template <class R>
auto& TimeSyncChangeTime(R& rec) { return rec.changeTimes[kTimeSyncChangeTime]; }
template <class R>
auto& LastActivationChangeTime(R& rec) { return rec.changeTimes[kLastActivationChangeTime]; }
template <class R>
auto& InputChangeTime(R& rec, uint32_t i) { return rec.changeTimes[kInputChangeTime0 + i - 1]; }
template <class R>
auto& IsoPowerChangeTime(R& rec) { return rec.changeTimes[kIsoPowerChangeTime]; }
template <class R>
auto& LocalActivationChangeTime(R& rec) { return rec.furtherChangeTimes[kLocalActivationChangeTime]; }
template <class R>
auto& AudioCurrentChangeTime(R& rec) { return rec.furtherChangeTimes[kAudioCurrentChangeTime]; }

// Amplifier 1's voltage and current texts (char[8] each).
inline constexpr size_t kAmplifierVoltageAt = 23452;
inline constexpr size_t kAmplifierCurrentAt = 23460;

static_assert(offsetof(RtuRecord, statusBytes) == 23020);
static_assert(offsetof(RtuRecord, statusBytes) + 1 == 23021);
static_assert(offsetof(RtuRecord, familyStatusTexts) == 23042);
static_assert(offsetof(RtuRecord, inputs) == 25902 && sizeof(RtuInputEntry) == 21);
static_assert(offsetof(RtuRecord, inputs) + 4 * sizeof(RtuInputEntry) == 25986);
static_assert(offsetof(RtuRecord, familyStatusByte26028) == 26028);
static_assert(offsetof(RtuRecord, hasSdCard) == 26036);
static_assert(offsetof(RtuRecord, sdCardFault) == 26040);
static_assert(offsetof(RtuRecord, changeTimes) + sizeof(SYSTEMTIME) * kSdCardChangeTime == 27050);
static_assert(offsetof(RtuRecord, changeTimes) + sizeof(SYSTEMTIME) * kTimeSyncChangeTime == 27130);
static_assert(offsetof(RtuRecord, changeTimes) + sizeof(SYSTEMTIME) * kLastActivationChangeTime == 27146);
static_assert(offsetof(RtuRecord, changeTimes) + sizeof(SYSTEMTIME) * kInputChangeTime0 == 27162);
static_assert(offsetof(RtuRecord, changeTimes) + sizeof(SYSTEMTIME) * kIsoPowerChangeTime == 27226);
static_assert(offsetof(RtuRecord, furtherChangeTimes) + sizeof(SYSTEMTIME) * kLocalActivationChangeTime == 27686);
static_assert(offsetof(RtuRecord, furtherChangeTimes) + sizeof(SYSTEMTIME) * kAudioCurrentChangeTime == 27702);
static_assert(offsetof(RtuRecord, statusEntries) == kAmplifierVoltageAt);
static_assert(offsetof(RtuRecord, statusEntries) + 8 == kAmplifierCurrentAt);
static_assert(offsetof(RtuRecord, optionBits) == 28026);

}  // namespace nx400
