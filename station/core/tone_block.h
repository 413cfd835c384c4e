// The tone block of an activation record: a DTMF string and a two-tone
// sequence, with their timings as decimal text. Kept here, below the
// activation and the audio senders, since both read it.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// DTMF and two-tone sequence; numbers are decimal text.
struct ToneBlock {
  char dtmfDigits[256];
  uint8_t dtmfRepeat;
  uint8_t duotoneRepeat;
  char digitTimeMs[4];
  char gapTimeMs[4];
  char aToneHz[7];
  char bToneHz[7];
  char aToneSeconds[4];
  char bToneSeconds[4];
};
static_assert(sizeof(ToneBlock) == 288);
static_assert(offsetof(ToneBlock, dtmfRepeat) == 256);
static_assert(offsetof(ToneBlock, duotoneRepeat) == 257);
static_assert(offsetof(ToneBlock, digitTimeMs) == 258);
static_assert(offsetof(ToneBlock, gapTimeMs) == 262);
static_assert(offsetof(ToneBlock, aToneHz) == 266);
static_assert(offsetof(ToneBlock, bToneHz) == 273);
static_assert(offsetof(ToneBlock, aToneSeconds) == 280);
static_assert(offsetof(ToneBlock, bToneSeconds) == 284);

#pragma pack(pop)
