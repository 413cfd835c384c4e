#include "station/core/half_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST(HalfFloat, EdgeValues) {
  struct Case {
    uint16_t half;
    uint32_t floatBits;
  };
  const Case cases[] = {
      {0x3C00, 0x3F800000},                 // 1.0
      {0xC000, 0xC0000000},                 // -2.0
      {0x7BFF, Bits(65504.0f)},             // largest normal
      {0x0400, Bits(std::ldexp(1.0f, -14))},  // smallest normal
      {0x0001, Bits(std::ldexp(1.0f, -24))},  // smallest subnormal
      {0x03FF, Bits(std::ldexp(1023.0f, -24))},
      {0x0200, Bits(std::ldexp(1.0f, -15))},
      {0x8001, Bits(-std::ldexp(1.0f, -24))},
      {0x0000, 0x00000000},
      {0x8000, 0x80000000},  // -0.0 keeps its sign
      {0x7C00, 0x7F800000},  // +infinity
      {0xFC00, 0xFF800000},  // -infinity
      {0x7E00, 0x7FC00000},  // quiet NaN
      {0x7D00, 0x7FA00000},  // NaN with the quiet bit clear keeps it clear
      {0xFE01, 0xFFC02000},  // payload and sign kept
  };
  for (const Case& c : cases) EXPECT_EQ(Bits(HalfToFloat(c.half)), c.floatBits) << std::hex << c.half;
}

// Every finite half value converts exactly: compare with the value computed
// from its fields.
TEST(HalfFloat, EveryFiniteValueIsExact) {
  for (uint32_t h = 0; h <= 0xFFFF; ++h) {
    const uint32_t e = (h >> 10) & 0x1F;
    if (e == 31) continue;
    const uint32_t m = h & 0x3FF;
    const float magnitude = e == 0 ? std::ldexp(static_cast<float>(m), -24)
                                   : std::ldexp(static_cast<float>(m | 0x400), static_cast<int>(e) - 25);
    const float expected = (h & 0x8000) ? -magnitude : magnitude;
    ASSERT_EQ(Bits(HalfToFloat(static_cast<uint16_t>(h))), Bits(expected)) << std::hex << h;
  }
}

}  // namespace
