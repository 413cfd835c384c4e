// Implode and explode of the two records control stations exchange most: a
// base.dat-like settings record (2.4 MB) and a 512-RTU rtu.dat (14 MB), filled
// the way a configured station's are: texts in fixed fields, the rest zero.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/compression.h"
#include "station/core/base_record.h"
#include "station/core/rtu_record.h"

namespace {

using Bytes = std::vector<uint8_t>;

// N is deduced from the array itself, so the bound is the field's real size and a plain pointer
// would not compile. A text of N or more characters is cut to N - 1 and still ends in a zero.
template <size_t N>
void Put(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text);
}

// Unit n fills the record at index n - 1 of one contiguous, zeroed byte vector. The texts depend
// on n alone, so each call builds the same bytes and results can be compared between runs.
Bytes RtuFile() {
  Bytes file(512 * sizeof(RtuRecord), 0);
  for (uint32_t n = 1; n <= 512; ++n) {
    auto* rtu = reinterpret_cast<RtuRecord*>(&file[(n - 1) * sizeof(RtuRecord)]);
    char text[64];
    std::snprintf(text, sizeof text, "%03u", n);
    Put(rtu->numberText, text);
    std::snprintf(text, sizeof text, "Siren %u North Ridge", n);
    Put(rtu->stationName, text);
    std::snprintf(text, sizeof text, "%u Hillside Road", 10 + n * 7);
    Put(rtu->stationAddress, text);
    Put(rtu->autoStatusReporting, n % 3 ? "ENABLED" : "DISABLED");
    Put(rtu->acFailReporting, "ENABLED");
    Put(rtu->trunkingMode, "DISABLED");
    // Units 50, 100 and so on up to 500 get the second type, ten of the 512, so the field repeats
    // heavily but not perfectly.
    Put(rtu->unitType, n % 50 ? "SC-2000" : "BASE-100");
    Put(rtu->rfFrequency, "163.450");
    // The step depends on f: 0, 1, 3, then 7, 11 and every fourth up to 47. That names 14 of the
    // 50 functions and leaves the others zero.
    for (int f = 0; f < 50; f += 1 + f % 4) {
      std::snprintf(text, sizeof text, "Function %d", f);
      Put(rtu->functions[f].head, text);
      for (int o = 0; o < 4; ++o) {
        // The masks keep each number at two hex digits. Only the second one needs it: f * 5 + o
        // peaks at 238, but n + o reaches 515, so n = 256 with o = 0 gives 00.
        std::snprintf(text, sizeof text, "%02X %02X", (f * 5 + o) & 0xFF, (n + o) & 0xFF);
        Put(rtu->functions[f].opcodes[o], text);
      }
    }
    Put(rtu->overallStatusText, "Normal");
    Put(rtu->powerText, "Pass");
    Put(rtu->batteryText, n % 17 ? "Pass" : "Fail");
    Put(rtu->doorText, "Closed");
  }
  return file;
}

Bytes BaseFile() {
  Bytes file(sizeof(BaseRecord), 0);
  // Texts every few hundred bytes: names, numbers and code texts.
  for (size_t at = 0, i = 0; at + 64 < file.size(); at += 180 + (i * 37) % 300, ++i) {
    char text[64];
    // Even steps write a bare number and odd ones a zone name: "000", "Zone 1 East", "002". The
    // returned length counts the characters without the terminator.
    const int n = std::snprintf(text, sizeof text, i % 2 ? "Zone %zu East" : "%03zu", i % 512);
    // Only the characters are copied, as the zeros already in the file end the text. The loop's 64
    // bytes of headroom keep the copy inside the vector, and steps of at least 180 keep the texts
    // apart.
    std::memcpy(&file[at], text, static_cast<size_t>(n));
  }
  return file;
}

void Implode(benchmark::State& state, const Bytes& plain) {
  // Data without repeats may grow when packed, so the output gets an eighth more than the input
  // plus 16 bytes: 1,179,664 for the 1,048,576 bytes of noise.
  Bytes packed(plain.size() + plain.size() / 8 + 16);
  uint32_t n = 0;
  for (auto _ : state) {
    n = platform::CompressBuffer(plain.data(), packed.data(), uint32_t(plain.size()), uint32_t(packed.size()));
    benchmark::DoNotOptimize(n);
  }
  // A result of 0 counts as failure. Checking after the loop keeps the test out of the timing and
  // is enough because every pass packs the same input.
  if (n == 0) state.SkipWithError("compression failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
  // The divisor falls back to 1 so that a failed run does not divide by zero.
  state.counters["ratio"] = double(plain.size()) / double(n ? n : 1);
}

void Explode(benchmark::State& state, const Bytes& plain) {
  Bytes packed(plain.size() + plain.size() / 8 + 16);
  // Packing happens once, before the timed loop. The resize then trims the buffer to the packed
  // length, which is the input length handed to DecompressBuffer below.
  packed.resize(platform::CompressBuffer(plain.data(), packed.data(), uint32_t(plain.size()), uint32_t(packed.size())));
  Bytes back(plain.size());
  uint32_t n = 0;
  for (auto _ : state) {
    n = platform::DecompressBuffer(packed.data(), back.data(), uint32_t(packed.size()), uint32_t(back.size()));
    benchmark::DoNotOptimize(n);
  }
  // Both the length and the content must match the original. The comparison stays outside the loop
  // so that its cost is not measured.
  if (n != plain.size() || back != plain) state.SkipWithError("expansion failed");
  // Throughput counts expanded bytes, as in Implode, so the two directions can be compared
  // directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}

// Bytes without repeats: the slowest search and the largest output.
Bytes Noise() {
  Bytes file(1 << 20);
  uint32_t x = 1;
  // The multiplication wraps modulo 2^32, and the top byte is used because the low bits of such a
  // generator repeat after short periods. From the fixed start of 1 the first byte is always 60.
  for (auto& b : file) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  return file;
}

// The input is built before the timed loop starts, and the temporary lives until Implode returns,
// so the reference stays valid throughout.
void BM_ImplodeBase(benchmark::State& state) { Implode(state, BaseFile()); }
void BM_ExplodeBase(benchmark::State& state) { Explode(state, BaseFile()); }
void BM_ImplodeRtu(benchmark::State& state) { Implode(state, RtuFile()); }
void BM_ExplodeRtu(benchmark::State& state) { Explode(state, RtuFile()); }

void BM_ImplodeNoise(benchmark::State& state) { Implode(state, Noise()); }
void BM_ExplodeNoise(benchmark::State& state) { Explode(state, Noise()); }

BENCHMARK(BM_ImplodeBase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExplodeBase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImplodeRtu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExplodeRtu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImplodeNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExplodeNoise)->Unit(benchmark::kMillisecond);

}  // namespace
