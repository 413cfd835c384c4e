// The radio audio's conversion and live path. Goals: 60 s of 44,100 Hz 16-bit
// stereo converted for a linear radio in under 30 ms; one 500-byte live
// block through SendLivePaBuffer (conversion, mu-law, the channel lookup)
// in under 100 us.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "station/audio/audio_samples.h"
#include "station/audio/radio_audio.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"
#include "station/link/radio_audio_mode.h"

namespace {

WaveFormatChunk Format(uint16_t channels, uint32_t rate, uint16_t bits) {
  WaveFormatChunk f{};
  std::memcpy(f.id, "fmt ", 4);
  f.channels = channels;
  f.samplesPerSecond = rate;
  f.bitsPerSample = bits;
  return f;
}

void BM_Convert60sOf44kStereo(benchmark::State& state) {
  const WaveFormatChunk f = Format(2, 44100, 16);
  std::vector<uint8_t> file(60u * 44100u * 4u);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 131 + 7);
  std::vector<uint8_t> work(file.size());
  const auto n = static_cast<uint32_t>(file.size());
  std::vector<uint8_t> out(ConvertedAudioCapacity(n, f, 0));
  uint32_t produced = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), file.data(), file.size());  // the conversion works in its source
    state.ResumeTiming();
    produced = ConvertAudioTo8BitMono(work.data(), out.data(), n, f, 0, static_cast<uint32_t>(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["output bytes"] = produced;
}
BENCHMARK(BM_Convert60sOf44kStereo)->Unit(benchmark::kMillisecond);

void BM_SendLivePaBuffer(benchmark::State& state) {
  auto base = std::make_unique<BaseRecord>();
  std::memset(base.get(), 0, sizeof(BaseRecord));
  base->channels[0].mode = 2;  // a radio channel whose port is not open
  ActiveSettings = base.get();
  MuLawRadioAudio = static_cast<uint8_t>(state.range(0));
  std::vector<uint8_t> block(500);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(128 + (i % 64) - 32);
  for (auto _ : state) {
    SendLivePaBuffer(block.data(), static_cast<uint32_t>(block.size()));
    benchmark::ClobberMemory();
  }
  MuLawRadioAudio = 0;
  ActiveSettings = nullptr;
}
BENCHMARK(BM_SendLivePaBuffer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
