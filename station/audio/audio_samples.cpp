/*
 * Turns PCM of several layouts into unsigned 8-bit mono at the rate a route needs, with mu-law
 * coding, gain and a WAV head search beside it. MonoSamples gives the sample count and PlanRate
 * the resampling; the capacity, count and conversion functions all start from these two. A caller
 * sizes the destination with ConvertedAudioCapacity before ConvertAudioTo8BitMono, which may
 * overwrite its source. ConvertedAudioCount repeats the arithmetic of the resampling walk, so the
 * two must change together.
 */
#include "station/audio/audio_samples.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "station/link/radio_audio_mode.h"

namespace {

constexpr uint32_t kPatternLimit = 127;
constexpr double kLinearPeriodUs = 90.0;
constexpr double kMuLawPeriodUs = 125.0;
constexpr uint32_t kLinearUnchangedRate = 11025;
constexpr uint32_t kMuLawUnchangedRate = 8000;

// G.711 mu-law compression of a 16-bit linear value.
uint8_t MuLawCode(int32_t pcm) {
  constexpr int32_t kBias = 132;
  constexpr int32_t kClip = 32635;
  const int32_t sign = pcm < 0 ? 0x80 : 0x00;
  if (pcm < 0) pcm = -pcm;
  // Clipping first keeps the biased value within 15 bits (32635 + 132 = 32767), and the bias
  // guarantees a set bit at 7 or above for the search below. For 256: 388 has its top bit at 8, so
  // exponent 1, mantissa 8, code 0xE7.
  pcm = std::min(pcm, kClip) + kBias;
  int32_t exponent = 7;
  for (int32_t mask = 0x4000; (pcm & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  const int32_t mantissa = (pcm >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

const std::array<uint8_t, 256>& MuLawTable() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int32_t x = 0; x < 256; ++x) t[static_cast<size_t>(x)] = MuLawCode((x - 128) * 256);
    return t;
  }();
  return table;
}

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Copies size bytes from head at offset; what lies past the head reads as 0.
void CopyFromHead(const uint8_t* head, uint32_t length, uint32_t offset, void* out, uint32_t size) {
  std::memset(out, 0, size);
  // Without this return, length - offset would wrap and the copy would run past the head.
  if (offset >= length) return;
  std::memcpy(out, head + offset, std::min(size, length - offset));
}

// Samples the layout step gives for byteCount bytes; false for an
// unsupported layout. mixed: whether the step produces new samples.
bool MonoSamples(const WaveFormatChunk& f, uint32_t byteCount, uint32_t* count, bool* mixed) {
  if (f.channels == 2) {
    if (f.bitsPerSample == 16) *count = byteCount / 4;
    else if (f.bitsPerSample == 8) *count = byteCount / 2;
    else return false;
    *mixed = true;
    return true;
  }
  // Mono of a depth other than 16 bits counts as one sample per byte and passes through unmixed.
  if (f.channels == 1) {
    *mixed = f.bitsPerSample == 16;
    *count = *mixed ? byteCount / 2 : byteCount;
    return true;
  }
  return false;
}

struct RatePlan {
  bool unchanged = true;
  double inputPeriod = 0;
  double outputPeriod = 0;
};

// How the rate step treats the format; false for a rate of 0.
bool PlanRate(const WaveFormatChunk& f, uint32_t notRadio, RatePlan* plan) {
  const uint32_t rate = f.samplesPerSecond;
  if (rate == 0) return false;
  // The mode is read on each call, so a capacity matches the conversion it sizes only if the mode
  // stays the same between them.
  if (notRadio == 0 && MuLawRadioAudio.load() == 0) {
    plan->unchanged = rate == kLinearUnchangedRate;
    plan->inputPeriod = static_cast<double>(1000000u / rate);  // whole microseconds, as intended
    plan->outputPeriod = kLinearPeriodUs;
  } else {
    plan->unchanged = rate == kMuLawUnchangedRate;
    plan->inputPeriod = 1000000.0 / rate;
    plan->outputPeriod = kMuLawPeriodUs;
  }
  return true;
}

int16_t S16(const uint8_t* p) {
  int16_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

int32_t FindBytes(const uint8_t* buffer, const char* pattern, uint32_t bufferLength) {
  const size_t n = strnlen(pattern, kPatternLimit);
  if (buffer == nullptr || n > bufferLength) return -1;
  // n <= bufferLength holds here, so the subtraction cannot wrap; an empty pattern matches at 0.
  for (uint32_t i = 0; bufferLength - i >= n; ++i) {
    if (std::memcmp(buffer + i, pattern, n) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

void MapAudioSamples(const uint8_t* source, uint8_t* destination, uint32_t length) {
  const std::array<uint8_t, 256>& table = MuLawTable();
  for (uint32_t i = 0; i < length; ++i) destination[i] = table[source[i]];
}

bool ParseWaveHead(const uint8_t* head, uint32_t length, WaveHead* out) {
  length = std::min(length, kWaveHeadBytes);
  const int32_t riff = FindBytes(head, "RIFF", length);
  const int32_t fmt = FindBytes(head, "fmt ", length);
  const int32_t data = FindBytes(head, "data", length);
  if (riff < 0 || fmt < 0 || data < 0) return false;
  CopyFromHead(head, length, static_cast<uint32_t>(fmt), &out->format, sizeof out->format);
  uint8_t size[4];
  CopyFromHead(head, length, static_cast<uint32_t>(data) + 4, size, sizeof size);
  out->dataSize = ReadU32(size);
  out->dataStart = static_cast<uint32_t>(data) + 8;
  return true;
}

uint32_t ConvertedAudioCapacity(uint32_t byteCount, const WaveFormatChunk& format, uint32_t notRadio) {
  uint32_t samples = 0;
  bool mixed = false;
  RatePlan plan;
  if (!MonoSamples(format, byteCount, &samples, &mixed) || !PlanRate(format, notRadio, &plan)) return 0;
  if (plan.unchanged) return samples;
  // Rounding down plus 2 leaves room for sample 0 and a spare: 10 samples from 125 us to 90 us
  // give 13 + 2 = 15, of which the conversion fills 12.
  const double resampled = std::floor(static_cast<double>(samples) * plan.inputPeriod / plan.outputPeriod) + 2.0;
  const double need = std::max(resampled, static_cast<double>(samples));
  if (need > static_cast<double>(UINT32_MAX)) return 0;
  return static_cast<uint32_t>(need);
}

uint32_t ConvertedAudioCount(uint32_t byteCount, const WaveFormatChunk& format, uint32_t notRadio) {
  uint32_t n = 0;
  bool mixed = false;
  RatePlan plan;
  if (!MonoSamples(format, byteCount, &n, &mixed) || !PlanRate(format, notRadio, &plan) || n == 0) return 0;
  const uint32_t capacity = ConvertedAudioCapacity(byteCount, format, notRadio);
  if (plan.unchanged) return std::min(n, capacity);
  if (capacity == 0) return 0;
  // The walk needs a following sample for each interval, so one or two samples yield only sample
  // 0.
  if (n < 3) return 1;
  // The conversion emits sample 0 and then every k >= 1 whose time k x q
  // lies in (0, (n - 2) x p], the intervals of its walk computed as it
  // computes them: the largest such k, found from the estimate.
  const double p = plan.inputPeriod;
  const double q = plan.outputPeriod;
  const double end = (n - 2) * p;
  // For 10 samples at 125 us and a 90 us output, end is 1000 and the estimate 11 (990 us), giving
  // 12 with sample 0. The loops below correct a rounded quotient by comparing products, as the
  // walk does.
  double estimate = std::floor(end / q);
  if (estimate > static_cast<double>(capacity)) estimate = static_cast<double>(capacity);
  uint64_t k = estimate < 0 ? 0 : static_cast<uint64_t>(estimate);
  while (k > 0 && static_cast<double>(k) * q > end) --k;
  while (k + 1 < capacity && static_cast<double>(k + 1) * q <= end) ++k;
  return static_cast<uint32_t>(std::min<uint64_t>(k + 1, capacity));
}

uint32_t ConvertAudioTo8BitMono(uint8_t* source, uint8_t* destination, uint32_t byteCount,
                                const WaveFormatChunk& format, uint32_t notRadio, uint32_t capacity) {
  uint32_t n = 0;
  bool mixed = false;
  RatePlan plan;
  if (!MonoSamples(format, byteCount, &n, &mixed) || !PlanRate(format, notRadio, &plan)) return 0;
  if (mixed) {
    // Each output sample takes the place of its input bytes' first one or
    // two, so the source is rewritten in place from the front.
    for (uint32_t k = 0; k < n; ++k) {
      int32_t v = 0;
      if (format.channels == 2 && format.bitsPerSample == 16) {
        const int32_t m = (S16(source + 4 * k) + S16(source + 4 * k + 2)) / 2;
        v = (m + 32768) / 256;
      } else if (format.channels == 2) {
        v = ((source[2 * k] - 127) + (source[2 * k + 1] - 127)) / 2 + 127;
      } else {
        v = (S16(source + 2 * k) + 32768) / 256;
      }
      source[k] = static_cast<uint8_t>(v & 0xFF);
    }
  }
  if (n == 0) return 0;
  if (plan.unchanged) {
    const uint32_t count = std::min(n, capacity);
    // memmove lets destination overlap source.
    std::memmove(destination, source, count);
    return count;
  }
  if (capacity == 0) return 0;
  const double p = plan.inputPeriod;
  const double q = plan.outputPeriod;
  destination[0] = source[0];
  uint32_t k = 1;
  double t = k * q;
  // The bound i + 1 < n keeps source[i + 1] in range.
  for (uint32_t i = 1; i + 1 < n && k < capacity; ++i) {
    const double t0 = (i - 1) * p;
    const double t1 = i * p;
    // An interval excludes its start and includes its end, so a time on a boundary is emitted
    // once. With periods 125 and 90, t = 90 gives f = 0.72 in the first interval, while 270 and
    // 360 both fall in the third.
    while (t0 < t && t <= t1 && k < capacity) {
      const double f = 1.0 - (t1 - t) / (t1 - t0);
      const double v = source[i] + (static_cast<int32_t>(source[i + 1]) - source[i]) * f;
      destination[k] = static_cast<uint8_t>(static_cast<int32_t>(v));
      ++k;
      t = k * q;
    }
  }
  return k;
}

void DoubleAudioGain(uint8_t* samples, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    // The limits keep v + 127 in 0..255, so the cast cannot wrap. The middle is 127, so 128
    // becomes 129 and 191 becomes 255.
    const int32_t v = std::clamp(2 * (static_cast<int32_t>(samples[i]) - 127), -127, 128);
    samples[i] = static_cast<uint8_t>(v + 127);
  }
}
