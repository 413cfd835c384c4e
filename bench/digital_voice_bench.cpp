// The Digital Voice dialog's list and its record of stored messages. Goals:
// StoreVoiceMessageName on a voice.txt whose 4,091 lines all name a file in
// under 20 ms; RefreshVoiceMessageList's count of 250 files of 30 s at
// 22,050 Hz (16-bit mono) in under 300 ms, first with every file read
// (the first showing of the list) and then as every edit counts them again.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_station.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "station/audio/digital_voice.h"

namespace {

// Builds a 44-byte header followed by 16-bit mono samples. The RIFF size is 36 plus the data
// because it leaves out its own first 8 bytes. For 30 seconds at 22,050 Hz the data is 1,323,000
// bytes and the file 1,323,044.
std::string WaveFile(uint32_t seconds, uint32_t rate) {
  // The helpers copy the value's bytes as they lie in memory, which gives the little-endian order
  // WAV requires only on a little-endian machine.
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::string data(static_cast<size_t>(seconds) * rate * 2, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 37) & 0xFF);
  std::string w = "RIFF" + u32(static_cast<uint32_t>(36 + data.size())) + "WAVE";
  // In order: a 16-byte chunk, PCM, one channel, the sample rate, the bytes per second, 2 bytes
  // per sample frame and 16 bits per sample. A change of channels or sample width must alter the
  // last four together with the data size.
  w += "fmt " + u32(16) + u16(1) + u16(1) + u32(rate) + u32(rate * 2) + u16(2) + u16(16);
  w += "data" + u32(static_cast<uint32_t>(data.size())) + data;
  return w;
}

void BM_StoreVoiceMessageNameFullFile(benchmark::State& state) {
  BenchStation station;
  // The text starts with the UTF-16 byte order mark.
  std::u16string text = u"\xFEFF";
  for (uint32_t m = 1; m <= 4093; ++m) {
    // Leaving out 255 and 256 turns 4,093 numbers into 4,091 lines. From 257 on, a line's position
    // is therefore two less than its message number.
    if (m == 255 || m == 256) continue;
    text += platform::FormatW(u"%03d message number %d of the siren network.wav\r\n", m, m);
  }
  std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  const std::string path = platform::JoinPath(station.data(), "voice.txt");
  platform::WriteFileAtomic(path, bytes);
  int32_t number = 1;
  for (auto _ : state) {
    StoreVoiceMessageName(number, "/media/stored.wav");
    // Steps through the same numbers as the file: 254 is followed by 257 and 4093 by 1. The stores
    // thus reach lines from the start to the end of the file instead of timing one position.
    number = number == 254 ? 257 : (number == 4093 ? 1 : number + 1);
  }
  state.counters["bytes"] = static_cast<double>(platform::FileSize(path));
}
BENCHMARK(BM_StoreVoiceMessageNameFullFile)->Unit(benchmark::kMillisecond);

// Writes 250 identical wave files, about 331 MB in all, and lists them in a table. station_ is
// declared before table_, so the folder exists before the files are written and the table is
// destroyed before the station.
class VoiceFiles {
 public:
  VoiceFiles() : table_(NewVoiceFileTable()) {
    const std::string wave = WaveFile(30, 22050);
    for (int i = 0; i < 250; ++i) {
      std::string name = "m";
      name += std::to_string(i);
      name += ".wav";
      const std::string path = platform::JoinPath(station_.data(), name);
      platform::WriteFileAtomic(path, wave);
      AppendVoiceFile(*table_, path);
    }
  }
  const VoiceFileTable& table() const { return *table_; }

 private:
  BenchStation station_;
  std::unique_ptr<VoiceFileTable> table_;
};

void BM_RefreshVoiceListFirstShowing(benchmark::State& state) {
  VoiceFiles files;
  uint32_t seconds = 0;
  for (auto _ : state) {
    // Forgetting the sizes inside the loop makes every pass a first showing; without it only the
    // first pass would have to read the files.
    ForgetVoiceFileSizes();
    seconds = BuildVoiceMessageList(files.table(), 250000, &CachedVoiceFileSize).seconds;
  }
  state.counters["list seconds"] = seconds;
}
BENCHMARK(BM_RefreshVoiceListFirstShowing)->Unit(benchmark::kMillisecond);

void BM_RefreshVoiceListAfterAnEdit(benchmark::State& state) {
  VoiceFiles files;
  // This untimed build fills the size cache, so that the loop measures only repeated counts.
  BuildVoiceMessageList(files.table(), 250000, &CachedVoiceFileSize);
  uint32_t seconds = 0;
  for (auto _ : state) seconds = BuildVoiceMessageList(files.table(), 250000, &CachedVoiceFileSize).seconds;
  state.counters["list seconds"] = seconds;
}
BENCHMARK(BM_RefreshVoiceListAfterAnEdit)->Unit(benchmark::kMillisecond);

}  // namespace
