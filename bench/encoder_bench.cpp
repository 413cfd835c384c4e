// Samples synthesised per second by the tone encoder library for a 16-digit
// DTMF string, through the station's calls: synthesis, size, read-out.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "libs/encoder/loaded_encoder.h"
#include "platform/folders.h"

namespace {

const encoder::LoadedEncoder& Encoder() {
  static const encoder::LoadedEncoder lib = [] {
    // The library lies beside this program unless the program folder is set.
    if (std::getenv("OSSARY_PROGRAM_DIR") == nullptr) {
      platform::SetProgramFolder(std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
    }
    return encoder::LoadedEncoder::FromProgramFolder();
  }();
  return lib;
}

void BM_Dtmf16Digits(benchmark::State& state) {
  const encoder::LoadedEncoder& lib = Encoder();
  if (!lib.Complete()) {
    state.SkipWithError("libZNV_Encoder.so not found beside the program");
    return;
  }
  const int32_t toneMs = static_cast<int32_t>(state.range(0));
  const int32_t gapMs = static_cast<int32_t>(state.range(1));
  std::vector<uint8_t> buffer;
  int64_t samples = 0;
  for (auto _ : state) {
    if (lib.encodeDtmf(toneMs, gapMs, 500, "0123456789ABCD*#") != 1) {
      state.SkipWithError("EncodeDTMF refused the string");
      return;
    }
    buffer.resize(static_cast<size_t>(lib.getSize()));
    lib.getRawData(buffer.data());
    benchmark::DoNotOptimize(buffer.data());
    samples += static_cast<int64_t>(buffer.size());
  }
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  state.counters["samples"] = static_cast<double>(buffer.size());
}
BENCHMARK(BM_Dtmf16Digits)->Args({100, 100})->Args({50, 50})->Args({1000, 1000})->Unit(benchmark::kMillisecond);

}  // namespace
