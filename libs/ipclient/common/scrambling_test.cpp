/*
 * Checks the scrambling against values worked out by hand, then as a round trip over random
 * payloads and prefixes, and finally at its edges. The tests share one fixed key and the Scrambled
 * helper, which sizes the output for prefix plus payload.
 */
#include "libs/ipclient/common/scrambling.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace ipclient {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads 16 characters without looking for a terminator, so text must be at least that long.
ScrambleKey Key(const char* text) {
  ScrambleKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(text[i]);
  return key;
}

const ScrambleKey kKey = Key("ABCDEFGHIJKLMNOP");

Bytes Scrambled(const ScramblePrefix& prefix, const Bytes& plain) {
  Bytes out(plain.size() + kScramblePrefixSize);
  Scramble(kKey, prefix, plain.data(), plain.size(), out.data());
  return out;
}

TEST(ScramblingTest, HandWorkedExample) {
  ScramblePrefix r{};
  r[0] = 3;  // op 3 for payload byte 0
  r[1] = 2;  // op 2 for payload byte 1
  const Bytes out = Scrambled(r, {0x10, 0x20});
  ASSERT_EQ(out.size(), 18u);
  // Prefix: R[i] mixed with K[i] by the key byte's low bits ('A' = 0x41: op 1, 'B': op 2, 'C': op 3, 'D': op 0).
  EXPECT_EQ(out[0], static_cast<uint8_t>(3 - 0x41));
  EXPECT_EQ(out[1], static_cast<uint8_t>(2 - 2 * 0x42));
  EXPECT_EQ(out[2], static_cast<uint8_t>(0 + 2 * 0x43));
  EXPECT_EQ(out[3], static_cast<uint8_t>(0 + 0x44));
  // S = 5. Byte 0: companion S + R[0] = 8, op 3: 0x10 + 16. Byte 1: companion P[0] + R[1] = 0x12, op 2.
  EXPECT_EQ(out[16], 0x20);
  // 0x20 - 0x24 wraps below zero to 0xFC.
  EXPECT_EQ(out[17], static_cast<uint8_t>(0x20 - 2 * 0x12));
}

TEST(ScramblingTest, RoundTripForAnyPrefix) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 gen(7);
  // Covers an empty payload, a single byte, exactly one pass over the prefix, the first reuse of
  // prefix byte 0 at 17, and a long run.
  for (size_t n : {0u, 1u, 16u, 17u, 1000u}) {
    for (int round = 0; round < 20; ++round) {
      Bytes plain(n);
      for (auto& b : plain) b = static_cast<uint8_t>(gen());
      ScramblePrefix prefix{};
      for (auto& b : prefix) b = static_cast<uint8_t>(gen());
      Bytes data = Scrambled(prefix, plain);
      ASSERT_EQ(UnscrambleInPlace(kKey, data.data(), data.size()), n);
      data.resize(n);
      EXPECT_EQ(data, plain) << "n = " << n;
    }
  }
}

TEST(ScramblingTest, NewPrefixGivesOtherBytesForTheSamePayload) {
  const Bytes plain = {'s', 'a', 'm', 'e', ' ', 't', 'e', 'x', 't'};
  ScramblePrefix a{};
  ScramblePrefix b{};
  // Raises the prefix sum from 0 to 1, so payload byte 0 changes from 's' to 's' + 1, besides
  // prefix byte 5 itself.
  b[5] = 1;
  Bytes x = Scrambled(a, plain);
  Bytes y = Scrambled(b, plain);
  EXPECT_NE(x, y);
  UnscrambleInPlace(kKey, x.data(), x.size());
  UnscrambleInPlace(kKey, y.data(), y.size());
  // The vectors keep their scrambled size, so only the first 9 bytes are payload; the rest is left
  // over.
  EXPECT_EQ(Bytes(x.begin(), x.begin() + 9), plain);
  EXPECT_EQ(Bytes(y.begin(), y.begin() + 9), plain);
}

TEST(ScramblingTest, ShorterThanThePrefixIsLeftAlone) {
  Bytes data = {1, 2, 3};
  EXPECT_EQ(UnscrambleInPlace(kKey, data.data(), data.size()), 0u);
  EXPECT_EQ(data, (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace ipclient
