// The places of an Orvalent-NXBRU unit's status in its RtuRecord that the
// record keeps under generic names: its sixteen inputs and four outputs (a
// flags byte, bit 0 set = open, and the time of the last change), the
// ambient sound level, the option text of flags bit 7, the saved voice count
// and the change times of its conditions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "station/core/rtu_record.h"

inline constexpr uint32_t kNxbruInputs = 16;
inline constexpr uint32_t kNxbruOutputs = 4;
// Bit 0 of an input's or output's flags: set = open.
inline constexpr uint8_t kNxbruOpenBit = 0x01;

// Input i + 1 (i = 0..15) and output k + 1 (k = 0..3).
inline RtuStateBlock& NxbruInput(RtuRecord& rec, uint32_t i) { return rec.states[i]; }
inline const RtuStateBlock& NxbruInput(const RtuRecord& rec, uint32_t i) { return rec.states[i]; }
inline RtuStateBlock& NxbruOutput(RtuRecord& rec, uint32_t k) { return rec.furtherStates[k]; }
inline const RtuStateBlock& NxbruOutput(const RtuRecord& rec, uint32_t k) { return rec.furtherStates[k]; }

inline uint8_t& NxbruAmbientLevel(RtuRecord& rec) { return rec.statusBytes[0]; }
inline uint8_t NxbruAmbientLevel(const RtuRecord& rec) { return rec.statusBytes[0]; }
inline uint8_t& NxbruSavedVoiceCount(RtuRecord& rec) { return rec.familyStatusByte26028; }
inline uint8_t NxbruSavedVoiceCount(const RtuRecord& rec) { return rec.familyStatusByte26028; }
// "ENABLED" / "DISABLED" of flags bit 7, char[9].
inline char* NxbruOptionBit7Text(RtuRecord& rec) { return rec.familyStatusTexts; }
inline constexpr size_t kNxbruOptionBit7TextSize = 9;

inline SYSTEMTIME& NxbruSdCardChangeTime(RtuRecord& rec) { return rec.changeTimes[3]; }
inline const SYSTEMTIME& NxbruSdCardChangeTime(const RtuRecord& rec) { return rec.changeTimes[3]; }
inline SYSTEMTIME& NxbruTimeSyncChangeTime(RtuRecord& rec) { return rec.changeTimes[8]; }
inline SYSTEMTIME& NxbruLastActivationChangeTime(RtuRecord& rec) { return rec.changeTimes[9]; }
inline SYSTEMTIME& NxbruLocalActivationChangeTime(RtuRecord& rec) { return rec.furtherChangeTimes[0]; }

static_assert(offsetof(RtuRecord, states) == 27326);
static_assert(offsetof(RtuRecord, states[15]) == 27326 + 18 * 15);
static_assert(offsetof(RtuRecord, states[0].changed) == 27328);
static_assert(offsetof(RtuRecord, furtherStates) == 27614);
static_assert(offsetof(RtuRecord, furtherStates[3]) == 27614 + 18 * 3);
static_assert(offsetof(RtuRecord, furtherStates[0].changed) == 27616);
static_assert(offsetof(RtuRecord, statusBytes) == 23020);
static_assert(offsetof(RtuRecord, familyStatusTexts) == 23042);
static_assert(offsetof(RtuRecord, familyStatusByte26028) == 26028);
static_assert(offsetof(RtuRecord, changeTimes[3]) == 27050);
static_assert(offsetof(RtuRecord, changeTimes[8]) == 27130);
static_assert(offsetof(RtuRecord, changeTimes[9]) == 27146);
static_assert(offsetof(RtuRecord, furtherChangeTimes[0]) == 27686);
