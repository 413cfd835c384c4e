// The WAV head search and the conversion to 8-bit mono on any bytes, as
// SendWaveFile reads a file: the head is the first 8,092 bytes, the data the
// bytes present after the "data" id up to its declared size, the destination
// exactly the capacity the resampling rule asks for. The conversion never
// writes past it (the sanitizer's bounds) and never claims more output.
// The first byte chooses the path: bit 0 the route flag, bit 1 mu-law radio
// audio.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "station/audio/audio_samples.h"
#include "station/link/radio_audio_mode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  MuLawRadioAudio = (mode & 2) != 0 ? 1 : 0;
  const auto length = static_cast<uint32_t>(std::min<size_t>(size, kWaveHeadBytes));
  WaveHead head{};
  if (!ParseWaveHead(data, length, &head)) return 0;
  if (head.dataStart >= size || head.dataSize == 0) return 0;
  const auto present = static_cast<uint32_t>(std::min<size_t>(head.dataSize, size - head.dataStart));
  std::vector<uint8_t> source(data + head.dataStart, data + head.dataStart + present);
  const uint32_t notRadio = mode & 1;
  const uint32_t capacity = ConvertedAudioCapacity(present, head.format, notRadio);
  if (capacity == 0 || capacity > (16u << 20)) return 0;  // refused, or more work than one run needs
  std::vector<uint8_t> out(capacity);
  const uint32_t n = ConvertAudioTo8BitMono(source.data(), out.data(), present, head.format, notRadio, capacity);
  if (n > capacity) std::abort();
  DoubleAudioGain(out.data(), n);
  MapAudioSamples(out.data(), out.data(), n);
  MuLawRadioAudio = 0;
  return 0;
}
