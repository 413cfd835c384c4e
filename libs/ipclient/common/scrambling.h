// Payload scrambling of the older client library.
//
// A scrambled payload is 16 random bytes, each mixed with one byte of a shared
// 16-byte key, followed by the payload bytes, each mixed with the byte before
// it and one of the random bytes. All arithmetic is on bytes, modulo 256.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ipclient {

constexpr size_t kScrambleKeySize = 16;
constexpr size_t kScramblePrefixSize = 16;

using ScrambleKey = std::array<uint8_t, kScrambleKeySize>;
using ScramblePrefix = std::array<uint8_t, kScramblePrefixSize>;

// Writes the scrambled form of plain[0..n) to out[0..n + 16), with the given
// random bytes as the prefix.
void Scramble(const ScrambleKey& key, const ScramblePrefix& random, const uint8_t* plain, size_t n, uint8_t* out);

// Unscrambles data[0..m) in place (m >= 16): afterwards data[0..m - 16) holds
// the plain payload. Returns m - 16, or 0 (data untouched) when m < 16.
size_t UnscrambleInPlace(const ScrambleKey& key, uint8_t* data, size_t m);

}  // namespace ipclient
