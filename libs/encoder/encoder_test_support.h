// Helpers of the tone encoder's tests: the library as the station loads it,
// the read-out of the sample queue, and a few ways to listen to the samples.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "libs/encoder/loaded_encoder.h"

namespace encoder_test {

using Samples = std::vector<uint8_t>;

// The library of the program folder, loaded once per test program.
inline const encoder::LoadedEncoder& Library() {
  static const encoder::LoadedEncoder library = encoder::LoadedEncoder::FromProgramFolder();
  return library;
}

// The station's read-out: the size, then the samples into a buffer of that size.
inline Samples ReadOut(const encoder::LoadedEncoder& lib) {
  const int32_t size = lib.getSize();
  EXPECT_GE(size, 0);
  Samples buffer(static_cast<size_t>(size));
  EXPECT_EQ(lib.getRawData(buffer.data()), 1);
  return buffer;
}

// Goertzel power of one frequency over n samples, centred on silence.
inline double Power(const uint8_t* x, size_t n, double hz) {
  const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * hz / encoder::kSampleRate);
  double s1 = 0.0;
  double s2 = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double s = (static_cast<double>(x[i]) - encoder::kSilence) + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// The strongest frequency between lo and hi Hz: a 5 Hz scan, then a 0.25 Hz
// scan around the best point.
inline double PeakFrequency(const uint8_t* x, size_t n, double lo, double hi) {
  auto scan = [&](double from, double to, double step) {
    double best = from;
    double bestPower = -1.0;
    for (double f = from; f <= to; f += step) {
      const double p = Power(x, n, f);
      if (p > bestPower) {
        bestPower = p;
        best = f;
      }
    }
    return best;
  };
  const double coarse = scan(lo, hi, 5.0);
  return scan(coarse - 5.0, coarse + 5.0, 0.25);
}

// A stretch of sound: [begin, end) from its first to its last sample that is
// not silence.
struct Burst {
  size_t begin;
  size_t end;
  size_t length() const { return end - begin; }
};

// The stretches of sound separated by at least minSilence silent samples
// (a tone crosses silence for a sample or two at a time).
inline std::vector<Burst> Bursts(const Samples& s, size_t minSilence = 16) {
  std::vector<Burst> bursts;
  size_t quiet = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == encoder::kSilence) {
      ++quiet;
      continue;
    }
    if (bursts.empty() || quiet >= minSilence) {
      bursts.push_back({i, i + 1});
    } else {
      bursts.back().end = i + 1;
    }
    quiet = 0;
  }
  return bursts;
}

inline bool AllSilent(const Samples& s, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    if (s[i] != encoder::kSilence) return false;
  }
  return true;
}

}  // namespace encoder_test
