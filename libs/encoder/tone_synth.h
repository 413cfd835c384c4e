// Synthesis of two-tone sequences and DTMF digit strings into 8-bit unsigned
// samples. Pure functions: the sample queue and the files are the exports'.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace encoder {

using Samples = std::vector<uint8_t>;

// Pre-delay of silence, tone A, tone B (one continuous phase), then the tail.
// nullopt when an argument is out of range or not a number.
std::optional<Samples> SynthesizeTwoTone(int32_t preDelayMs, float frequencyA, float frequencyB,
                                         float durationA, float durationB);

// Pre-delay of silence, the digits of the string with gaps between them, then
// the tail. nullopt when an argument is rejected (see EncodeDTMF).
std::optional<Samples> SynthesizeDtmf(int32_t toneMs, int32_t gapMs, int32_t preDelayMs,
                                      const char* digits);

}  // namespace encoder
