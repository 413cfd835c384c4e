#include "station/core/half_float.h"

#include <bit>

namespace {

// All ones when v (as a signed 32-bit value) is negative, else 0.
inline uint32_t NegativeMask(int32_t v) { return static_cast<uint32_t>(v >> 31); }

// Leading zero bits of a 32-bit value: spread the highest set bit to the
// right, then count the bits that are still clear.
inline uint32_t LeadingZeros(uint32_t v) {
  v |= v >> 1;
  v |= v >> 2;
  v |= v >> 4;
  v |= v >> 8;
  v |= v >> 16;
  v = v - ((v >> 1) & 0x55555555u);
  v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
  v = (((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
  return 32 - v;
}

}  // namespace

float HalfToFloat(uint16_t half) {
  const uint32_t h = half;
  const uint32_t sign = (h & 0x8000u) << 16;
  const uint32_t e = (h >> 10) & 0x1Fu;
  const uint32_t m = h & 0x3FFu;

  // Case masks: exponent field zero, mantissa non-zero, exponent field 31.
  const uint32_t eIsZero = NegativeMask(static_cast<int32_t>(e) - 1);
  const uint32_t mIsSet = NegativeMask(-static_cast<int32_t>(m));
  const uint32_t eIsMax = NegativeMask(static_cast<int32_t>(0x7BFFu) - static_cast<int32_t>(h & 0x7FFFu));

  // Normal numbers, and (with the exponent forced to 255) infinity and NaN.
  const uint32_t normal = ((e + 112) << 23) | (m << 13);
  const uint32_t special = (0xFFu << 23) | (m << 13);

  // Subnormal: normalise m so that its highest set bit lands on bit 23.
  const uint32_t k = (LeadingZeros(m | ~mIsSet) - 8) & mIsSet;  // 0 unless m != 0
  const uint32_t subnormal = (((126 - k) << 23) | ((m << k) & 0x7FFFFFu)) & mIsSet;

  const uint32_t bits = sign | (subnormal & eIsZero) | (special & eIsMax) | (normal & ~eIsZero & ~eIsMax);
  return std::bit_cast<float>(bits);
}
