/*
 * Scrambles a payload behind a random prefix and reverses it in place. Both directions handle the
 * prefix first, because its plain bytes and their sum drive the payload step, and then run front
 * to back, because each payload byte depends on the plain byte before it. Mix and Unmix must stay
 * exact inverses for the same c and op.
 */
#include "libs/ipclient/common/scrambling.h"

namespace ipclient {

namespace {

// The four mixing operations, chosen by the low two bits of a byte.
uint8_t Mix(uint8_t x, uint8_t c, unsigned op) {
  switch (op & 3u) {
    case 0: return static_cast<uint8_t>(x + c);
    case 1: return static_cast<uint8_t>(x - c);
    case 2: return static_cast<uint8_t>(x - 2 * c);
    default: return static_cast<uint8_t>(x + 2 * c);
  }
}

// Undoes Mix: with c = 8 and op 3, 0x10 became 0x20, and subtracting 16 restores it.
uint8_t Unmix(uint8_t y, uint8_t c, unsigned op) {
  switch (op & 3u) {
    case 0: return static_cast<uint8_t>(y - c);
    case 1: return static_cast<uint8_t>(y + c);
    case 2: return static_cast<uint8_t>(y + 2 * c);
    default: return static_cast<uint8_t>(y - 2 * c);
  }
}

uint8_t Sum(const ScramblePrefix& r) {
  uint8_t s = 0;
  for (uint8_t b : r) s = static_cast<uint8_t>(s + b);
  return s;
}

}  // namespace

void Scramble(const ScrambleKey& key, const ScramblePrefix& random, const uint8_t* plain, size_t n, uint8_t* out) {
  const uint8_t s = Sum(random);
  for (size_t i = 0; i < kScramblePrefixSize; ++i) out[i] = Mix(random[i], key[i], key[i]);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t r = random[i % kScramblePrefixSize];
    // Byte 0 has no predecessor, so the prefix sum stands in for it.
    const uint8_t companion = i == 0 ? static_cast<uint8_t>(s + random[0]) : static_cast<uint8_t>(plain[i - 1] + r);
    out[kScramblePrefixSize + i] = Mix(plain[i], companion, r);
  }
}

size_t UnscrambleInPlace(const ScrambleKey& key, uint8_t* data, size_t m) {
  if (m < kScramblePrefixSize) return 0;
  ScramblePrefix random{};
  for (size_t i = 0; i < kScramblePrefixSize; ++i) random[i] = Unmix(data[i], key[i], key[i]);
  const uint8_t s = Sum(random);
  const size_t n = m - kScramblePrefixSize;
  uint8_t previous = 0;
  // Forward in place: byte i is written after byte 16 + i has been read.
  for (size_t i = 0; i < n; ++i) {
    const uint8_t r = random[i % kScramblePrefixSize];
    const uint8_t companion = i == 0 ? static_cast<uint8_t>(s + random[0]) : static_cast<uint8_t>(previous + r);
    // Holds the plain byte, not the scrambled one, as Scramble used plain[i - 1].
    previous = Unmix(data[kScramblePrefixSize + i], companion, r);
    data[i] = previous;
  }
  return n;
}

}  // namespace ipclient
