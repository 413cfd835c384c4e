#include "libs/encoder/tone_synth.h"

#include <cmath>
#include <cstring>

#include "libs/encoder/znv_encoder.h"

namespace encoder {
namespace {

constexpr int32_t kMaxPreDelayMs = 10000;
constexpr float kMaxFrequencyHz = 3500.0f;
constexpr float kMaxDurationS = 10.0f;
constexpr int32_t kMaxDtmfPartMs = 1000;
// Digits at indexes above this are not sounded (pauses still are).
constexpr size_t kLastSoundedIndex = 255;
constexpr int32_t kPauseSamples = kSampleRate;  // one second per ','
constexpr char kPause = ',';

// The degree-to-radian factor is the single-precision value, as the tones have
// always been generated with it.
constexpr double kDegreesToRadians = static_cast<double>(0.017453292f);

// A phase in degrees that starts at 0 and steps by one sample of a frequency.
class Oscillator {
 public:
  double Sine() const { return std::sin(phase_ * kDegreesToRadians); }
  void Advance(double frequencyHz) {
    phase_ += frequencyHz * 360.0 / kSampleRate;
    if (phase_ > 360.0) phase_ -= 360.0;
  }
  void Reset() { phase_ = 0.0; }

 private:
  double phase_ = 0.0;
};

// Milliseconds to samples, truncated.
int64_t MsToSamples(int32_t ms) { return static_cast<int64_t>(ms) * kSampleRate / 1000; }

// Seconds to samples: truncated, plus one when the cut-off fraction exceeds 0.5.
int64_t DurationToSamples(float seconds) {
  const double exact = static_cast<double>(seconds) * kSampleRate;
  int64_t n = static_cast<int64_t>(exact);
  if (exact - static_cast<double>(n) > 0.5) ++n;
  return n;
}

// In [0, hi]; false for NaN.
bool InRange(float value, float hi) { return value >= 0.0f && value <= hi; }
bool InRange(int32_t value, int32_t hi) { return value >= 0 && value <= hi; }

void AppendSilence(Samples& out, int64_t count) { out.insert(out.end(), static_cast<size_t>(count), kSilence); }

struct DtmfPair {
  int row;     // Hz
  int column;  // Hz
};

// The keypad pair of a digit; nullopt for the pause and any other character.
std::optional<DtmfPair> DtmfFrequencies(char c) {
  static constexpr int kRows[] = {697, 770, 852, 941};
  static constexpr int kColumns[] = {1209, 1336, 1477, 1633};
  static constexpr char kKeypad[4][5] = {"123A", "456B", "789C", "*0#D"};
  if (c == '\0') return std::nullopt;
  for (int r = 0; r < 4; ++r) {
    if (const char* hit = std::strchr(kKeypad[r], c)) return DtmfPair{kRows[r], kColumns[hit - kKeypad[r]]};
  }
  return std::nullopt;
}

// One half of a DTMF sample, in -38..39.
int DtmfComponent(const Oscillator& osc) { return static_cast<int>((osc.Sine() + 1.0) * 77.0 / 2.0) - 38; }

}  // namespace

std::optional<Samples> SynthesizeTwoTone(int32_t preDelayMs, float frequencyA, float frequencyB,
                                         float durationA, float durationB) {
  if (!InRange(preDelayMs, kMaxPreDelayMs) || !InRange(frequencyA, kMaxFrequencyHz) ||
      !InRange(frequencyB, kMaxFrequencyHz) || !InRange(durationA, kMaxDurationS) ||
      !InRange(durationB, kMaxDurationS)) {
    return std::nullopt;
  }
  const int64_t pre = MsToSamples(preDelayMs);
  const int64_t countA = DurationToSamples(durationA);
  const int64_t countB = DurationToSamples(durationB);
  // At most 3 x 110,250 + tail: always below kMaxSamples.
  Samples out;
  out.reserve(static_cast<size_t>(pre + countA + countB + kTailSamples));
  AppendSilence(out, pre);
  Oscillator osc;  // one phase for both tones: B starts where A stopped
  auto tone = [&](int64_t count, float frequencyHz) {
    for (int64_t i = 0; i < count; ++i) {
      out.push_back(static_cast<uint8_t>(static_cast<int>((osc.Sine() + 1.0) * 77.0) + 51));
      osc.Advance(frequencyHz);
    }
  };
  tone(countA, frequencyA);
  tone(countB, frequencyB);
  AppendSilence(out, kTailSamples);
  return out;
}

std::optional<Samples> SynthesizeDtmf(int32_t toneMs, int32_t gapMs, int32_t preDelayMs,
                                      const char* digits) {
  if (!InRange(toneMs, kMaxDtmfPartMs) || !InRange(gapMs, kMaxDtmfPartMs) ||
      !InRange(preDelayMs, kMaxPreDelayMs) || digits == nullptr || digits[0] == '\0') {
    return std::nullopt;
  }
  const size_t length = std::strlen(digits);
  for (size_t i = 0; i < length; ++i) {
    if (digits[i] != kPause && !DtmfFrequencies(digits[i])) return std::nullopt;
  }

  const int64_t toneSamples = MsToSamples(toneMs);
  const int64_t gapSamples = MsToSamples(gapMs);
  const size_t sounded = length < kLastSoundedIndex + 1 ? length : kLastSoundedIndex + 1;
  Samples out;
  out.reserve(static_cast<size_t>(MsToSamples(preDelayMs) + static_cast<int64_t>(sounded) * (toneSamples + gapSamples) +
                                  kTailSamples));
  AppendSilence(out, MsToSamples(preDelayMs));

  // The walk: each digit sounds for toneSamples from phase 0, digits are
  // separated by gapSamples of silence, and every pause adds one second inside
  // the gap. A zero-length tone or gap queues nothing for that part, so every
  // step either queues a sample, plays a pause or changes state, and the index
  // moves on at least every second state change: the walk always ends.
  bool inTone = true;
  int64_t count = 0;
  size_t index = 0;
  Oscillator row;
  Oscillator column;
  for (;;) {
    if (index < length && digits[index] == kPause) {
      // Pauses are the one part not bounded by the string's sounded range.
      if (out.size() + kPauseSamples + kTailSamples > static_cast<size_t>(kMaxSamples)) return std::nullopt;
      AppendSilence(out, kPauseSamples);
      ++index;
      continue;
    }
    if (inTone) {
      if (count >= toneSamples) {
        inTone = false;
        count = 0;
        ++index;
        row.Reset();
        column.Reset();
      }
    } else if (count >= gapSamples) {
      inTone = true;
      count = 0;
    }
    if (index >= length || index > kLastSoundedIndex) break;
    if (count >= (inTone ? toneSamples : gapSamples)) continue;  // zero-length part
    if (inTone) {
      out.push_back(static_cast<uint8_t>(DtmfComponent(row) + DtmfComponent(column) + 128));
      const DtmfPair pair = *DtmfFrequencies(digits[index]);
      row.Advance(pair.row);
      column.Advance(pair.column);
    } else {
      out.push_back(kSilence);
    }
    ++count;
  }
  if (out.size() + kTailSamples > static_cast<size_t>(kMaxSamples)) return std::nullopt;
  AppendSilence(out, kTailSamples);
  return out;
}

}  // namespace encoder
