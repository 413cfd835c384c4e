#include "station/audio/audio_samples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "station/link/radio_audio_mode.h"

namespace {

using Bytes = std::vector<uint8_t>;

WaveFormatChunk Format(uint16_t channels, uint32_t rate, uint16_t bits) {
  WaveFormatChunk f{};
  std::memcpy(f.id, "fmt ", 4);
  f.size = 16;
  f.channels = channels;
  f.samplesPerSecond = rate;
  f.bitsPerSample = bits;
  return f;
}

// Converts as SendWaveFile does: a copy of the input as work space, the
// destination sized by the capacity rule.
Bytes Convert(Bytes input, const WaveFormatChunk& f, uint32_t notRadio) {
  const uint32_t capacity = ConvertedAudioCapacity(static_cast<uint32_t>(input.size()), f, notRadio);
  Bytes out(capacity);
  const uint32_t n = ConvertAudioTo8BitMono(input.data(), out.data(), static_cast<uint32_t>(input.size()), f, notRadio,
                                            capacity);
  EXPECT_LE(n, capacity);
  out.resize(n);
  return out;
}

Bytes Ramp(size_t n, uint8_t first) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

void PutS16(Bytes& b, int16_t v) {
  uint8_t two[2];
  std::memcpy(two, &v, 2);
  b.insert(b.end(), two, two + 2);
}

class MuLawMode {
 public:
  explicit MuLawMode(uint8_t on) { MuLawRadioAudio = on; }
  ~MuLawMode() { MuLawRadioAudio = 0; }
};

TEST(MapAudioSamples, GivesTheG711CodesOfTheSamples) {
  const Bytes in = {128, 0, 255, 127, 129};
  Bytes out(in.size());
  MapAudioSamples(in.data(), out.data(), static_cast<uint32_t>(in.size()));
  EXPECT_EQ(out, (Bytes{0xFF, 0x00, 0x80, 0x67, 0xE7}));
  // In place, and the codes fall as the samples rise above silence.
  Bytes all = Ramp(256, 0);
  MapAudioSamples(all.data(), all.data(), 256);
  for (int x = 129; x < 255; ++x) EXPECT_GE(all[x], all[x + 1]) << x;
}

TEST(FindBytes, FirstWholeOccurrenceOrMinusOne) {
  const std::string five = "abEND";
  const auto* b = reinterpret_cast<const uint8_t*>(five.data());
  EXPECT_EQ(FindBytes(b, "END", 2), -1);
  EXPECT_EQ(FindBytes(b, "END", 5), 2);
  EXPECT_EQ(FindBytes(b, "EN", 5), 2);
  EXPECT_EQ(FindBytes(b, "abEND!", 5), -1);
  EXPECT_EQ(FindBytes(b, "a", 5), 0);
}

TEST(ConvertAudioTo8BitMono, RateTable) {
  const MuLawMode linear(0);
  // 11,025 Hz 8-bit mono on the linear radio path is sent as it is.
  EXPECT_EQ(Convert(Ramp(300, 0), Format(1, 11025, 8), 0), Ramp(300, 0));
  // 8,000 Hz grows by 125/90: ten bytes give the twelve of the rule.
  EXPECT_EQ(Convert(Ramp(10, 100), Format(1, 8000, 8), 0),
            (Bytes{100, 101, 102, 103, 103, 104, 105, 106, 106, 107, 108, 108}));
  // A live 500-byte buffer gives 692.
  EXPECT_EQ(Convert(Bytes(500, 128), Format(1, 8000, 8), 0).size(), 692u);
  // Off the radio (route 1) 8,000 Hz stays, 11,025 Hz is brought down to it.
  EXPECT_EQ(Convert(Ramp(10, 100), Format(1, 8000, 8), 1), Ramp(10, 100));
  EXPECT_EQ(Convert(Bytes(1103, 128), Format(1, 11025, 8), 1).size(), 799u);
}

TEST(ConvertAudioTo8BitMono, MuLawRadioAudioTakesTheEightKilohertzPath) {
  const MuLawMode muLaw(1);
  EXPECT_EQ(Convert(Ramp(10, 100), Format(1, 8000, 8), 0), Ramp(10, 100));
  EXPECT_EQ(Convert(Bytes(1103, 128), Format(1, 11025, 8), 0).size(), 799u);
}

TEST(ConvertAudioTo8BitMono, LayoutTable) {
  const MuLawMode linear(0);
  struct Case {
    const char* name;
    uint16_t channels;
    uint16_t bits;
    Bytes input;
    Bytes expected;
  };
  Bytes stereo16;
  for (int16_t v : {int16_t{-32768}, int16_t{-32768}, int16_t{100}, int16_t{-300}, int16_t{32767}, int16_t{255}}) {
    PutS16(stereo16, v);
  }
  Bytes mono16;
  for (int16_t v : {int16_t{-32768}, int16_t{0}, int16_t{255}, int16_t{32767}}) PutS16(mono16, v);
  const Case cases[] = {
      // (L + R) / 2 truncated, then (m + 32768) / 256: -100 -> 127, 16511 -> 192.
      {"16-bit stereo", 2, 16, stereo16, {0, 127, 192}},
      {"8-bit stereo", 2, 8, {0, 255, 200, 100, 127, 128}, {127, 150, 127}},
      {"16-bit mono", 1, 16, mono16, {0, 128, 128, 255}},
      {"24-bit mono as bytes", 1, 24, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"24-bit stereo", 2, 24, Bytes(12, 9), {}},
      {"32-bit stereo", 2, 32, Bytes(16, 9), {}},
      {"three channels", 3, 8, Bytes(12, 9), {}},
      {"no channels", 0, 8, Bytes(12, 9), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(c.input, Format(c.channels, 11025, c.bits), 0), c.expected) << c.name;
  }
}

TEST(ConvertAudioTo8BitMono, FortyFourKilohertzStereoUsesTheWholeMicrosecondPeriod) {
  const MuLawMode linear(0);
  Bytes in;
  for (int i = 0; i < 4410; ++i) {
    PutS16(in, 0);
    PutS16(in, 0);
  }
  // 4,410 samples with a 22 us period (not 22.68) over 90 us: 1,077 + 1.
  const Bytes out = Convert(in, Format(2, 44100, 16), 0);
  EXPECT_EQ(out.size(), 1078u);
  for (uint8_t b : out) ASSERT_EQ(b, 128);
}

TEST(ConvertAudioTo8BitMono, NeverWritesPastTheGivenCapacity) {
  const MuLawMode linear(0);
  Bytes in = Ramp(10, 100);
  Bytes out(13, 0xAA);
  EXPECT_EQ(ConvertAudioTo8BitMono(in.data(), out.data(), 10, Format(1, 8000, 8), 0, 5), 5u);
  EXPECT_EQ(out[5], 0xAA);
  // A rate of 0, or a length whose resampled size passes 32 bits, gives nothing.
  EXPECT_EQ(ConvertedAudioCapacity(10, Format(1, 0, 8), 0), 0u);
  EXPECT_EQ(ConvertedAudioCapacity(100000000, Format(1, 1, 8), 1), 0u);
}

TEST(DoubleAudioGain, DoublesAroundTheMiddleAndStaysInRange) {
  Bytes b = {127, 100, 191, 63, 255, 0, 128};
  DoubleAudioGain(b.data(), static_cast<uint32_t>(b.size()));
  EXPECT_EQ(b, (Bytes{127, 73, 255, 0, 255, 0, 129}));
}

TEST(ParseWaveHead, FindsTheIdsAnywhereAndReadsPastTheHeadAsZero) {
  Bytes head(64, 0);
  std::memcpy(head.data(), "RIFF", 4);
  std::memcpy(head.data() + 12, "LIST", 4);
  std::memcpy(head.data() + 20, "data", 4);  // a "data" before the real chunk is taken
  head[24] = 5;
  std::memcpy(head.data() + 30, "fmt ", 4);
  head[40] = 1;
  WaveHead w{};
  ASSERT_TRUE(ParseWaveHead(head.data(), static_cast<uint32_t>(head.size()), &w));
  EXPECT_EQ(w.dataStart, 28u);
  EXPECT_EQ(w.dataSize, 5u);
  EXPECT_EQ(w.format.channels, 1u);
  // A "data" id at the very end: its size reads as 0.
  Bytes tail = {'R', 'I', 'F', 'F', 'f', 'm', 't', ' ', 'd', 'a', 't', 'a', 7};
  ASSERT_TRUE(ParseWaveHead(tail.data(), static_cast<uint32_t>(tail.size()), &w));
  EXPECT_EQ(w.dataSize, 7u);
  EXPECT_EQ(w.format.channels, 0u);
  tail[0] = 'X';
  EXPECT_FALSE(ParseWaveHead(tail.data(), static_cast<uint32_t>(tail.size()), &w));
}

}  // namespace
