// Listens to the synthesised tones through the library's exports: the
// frequencies with Goertzel filters, the tone and gap lengths, the sample range,
// the silent pre-delay and tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "libs/encoder/encoder_test_support.h"

namespace {

using encoder::kSampleRate;
using encoder::kSilence;
using encoder::kTailSamples;
using encoder_test::AllSilent;
using encoder_test::Bursts;
using encoder_test::PeakFrequency;
using encoder_test::ReadOut;
using encoder_test::Samples;

// One second at 11025 samples per second, written out here because the library's own constant is
// private to its source; the expected totals below therefore do not follow a change made there.
constexpr size_t kPauseSamples = 11025;

// Truncates exactly as the synthesis does, so 100 ms is 1102 samples and not 1102.5. Convert each
// part on its own and then add: 100 ms and 60 ms give 1102 + 661 = 1763, while 160 ms at once
// would give 1764. The cast needs ms to be non-negative.
size_t MsToSamples(int32_t ms) { return static_cast<size_t>(ms) * kSampleRate / 1000; }

struct Keypad {
  char digit;
  double row;
  double column;
};
constexpr Keypad kKeypad[] = {
    {'1', 697, 1209}, {'2', 697, 1336}, {'3', 697, 1477}, {'A', 697, 1633},
    {'4', 770, 1209}, {'5', 770, 1336}, {'6', 770, 1477}, {'B', 770, 1633},
    {'7', 852, 1209}, {'8', 852, 1336}, {'9', 852, 1477}, {'C', 852, 1633},
    {'*', 941, 1209}, {'0', 941, 1336}, {'#', 941, 1477}, {'D', 941, 1633},
};

// The digit must be in the table, since the search result is dereferenced unchecked; a pause has
// no entry.
const Keypad& KeyOf(char digit) {
  return *std::find_if(std::begin(kKeypad), std::end(kKeypad), [&](const Keypad& k) { return k.digit == digit; });
}

// GoogleTest builds a new fixture for each test, but they all refer to the one library loaded for
// the process. Its sample queue thus outlives a test, so a test has to encode before it reads the
// queue.
class ToneSynthTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so an export that was not
  // resolved is reported here instead of being called through a null pointer.
  void SetUp() override { ASSERT_TRUE(lib.Complete()) << platform::LastLoadError(); }

  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  // After a refused call the test carries on with whatever the queue held before.
  Samples Dtmf(int32_t tone, int32_t gap, int32_t pre, const char* digits) {
    EXPECT_EQ(lib.encodeDtmf(tone, gap, pre, digits), 1) << digits;
    return ReadOut(lib);
  }
  Samples TwoTone(int32_t pre, float fa, float fb, float da, float db) {
    EXPECT_EQ(lib.encodeTwoTone(pre, fa, fb, da, db), 1);
    return ReadOut(lib);
  }
  // Expects the row and column tones of digit in the n samples at x.
  static void ExpectDigit(const uint8_t* x, size_t n, char digit) {
    // The two search bands do not overlap, so the row cannot be taken for the column. Neighbouring
    // rows are at least 73 Hz apart and columns at least 127 Hz, which makes a 4 Hz tolerance
    // enough to tell the digits apart.
    const Keypad& key = KeyOf(digit);
    EXPECT_NEAR(PeakFrequency(x, n, 600, 1050), key.row, 4.0) << "row of " << digit;
    EXPECT_NEAR(PeakFrequency(x, n, 1100, 1750), key.column, 4.0) << "column of " << digit;
  }

  const encoder::LoadedEncoder& lib = encoder_test::Library();
};

TEST_F(ToneSynthTest, EveryDigitSoundsItsRowAndColumnForTheToneLengthWithGapsBetween) {
  const std::string digits = "0123456789ABCD*#";
  const size_t tone = MsToSamples(100), gap = MsToSamples(60), pre = MsToSamples(250);
  const Samples s = Dtmf(100, 60, 250, digits.c_str());

  // There is no gap after the last digit, hence one gap fewer than digits: 2756 + 16 * 1102 + 15 *
  // 661 + 1654 = 31957. This is an ASSERT because the indexing below relies on the size.
  ASSERT_EQ(s.size(), pre + digits.size() * tone + (digits.size() - 1) * gap + kTailSamples);
  EXPECT_TRUE(AllSilent(s, 0, pre)) << "pre-delay";
  EXPECT_TRUE(AllSilent(s, s.size() - kTailSamples, s.size())) << "tail";

  const auto bursts = Bursts(s);
  ASSERT_EQ(bursts.size(), digits.size());
  for (size_t k = 0; k < digits.size(); ++k) {
    SCOPED_TRACE(std::string("digit ") + digits[k]);
    // Each digit starts at phase 0, so its first sample is silence.
    const size_t start = pre + k * (tone + gap);
    EXPECT_EQ(s[start], kSilence);
    // At phase 0 each component is int(38.5) - 38 = 0, so the sum is 128, which is silence. The
    // burst is first seen one sample later.
    EXPECT_EQ(bursts[k].begin, start + 1);
    // One sample is lost to the silent start, and up to two more may be lost if the tone ends
    // while crossing silence.
    EXPECT_GE(bursts[k].length(), tone - 3);
    EXPECT_LE(bursts[k].end, start + tone);
    if (k + 1 < digits.size()) {
      // The same samples lengthen the silence: the next digit's first one and up to two at the end
      // of this digit.
      const size_t silence = bursts[k + 1].begin - bursts[k].end;
      EXPECT_GE(silence, gap);
      EXPECT_LE(silence, gap + 3);
    }
    ExpectDigit(&s[start], tone, digits[k]);
  }
}

TEST_F(ToneSynthTest, DtmfSamplesUseTheirWholeRangeAndNeverLeaveIt) {
  const Samples s = Dtmf(1000, 0, 0, "147*2580369#ABCD");
  // Two components of -38..39 around 128 give the hard limits 52 and 206. Sampled peaks of row and
  // column need not coincide exactly, so the extremes are only required to come within 4 of them.
  const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
  EXPECT_GE(*lo, 52);
  EXPECT_LE(*hi, 206);
  EXPECT_LE(*lo, 56);
  EXPECT_GE(*hi, 202);
}

// The sounded field counts bursts, not characters: digits without a gap merge into one, and
// zero-length tones give none.
struct DtmfLayout {
  int32_t tone, gap, pre;
  const char* digits;
  size_t samples;  // expected total
  size_t sounded;  // expected digits heard
};
void PrintTo(const DtmfLayout& c, std::ostream* os) {
  *os << c.tone << "/" << c.gap << "/" << c.pre << " \"" << c.digits << "\"";
}

class DtmfLayoutTest : public ToneSynthTest, public ::testing::WithParamInterface<DtmfLayout> {};

TEST_P(DtmfLayoutTest, SampleCountAndDigitsHeard) {
  const DtmfLayout& c = GetParam();
  const Samples s = Dtmf(c.tone, c.gap, c.pre, c.digits);
  EXPECT_EQ(s.size(), c.samples);
  // The default threshold of 16 silent samples separates digits even at the shortest non-zero gap
  // in the tables, 5 ms or 55 samples.
  EXPECT_EQ(Bursts(s).size(), c.sounded);
  EXPECT_TRUE(AllSilent(s, 0, MsToSamples(c.pre)));
  EXPECT_TRUE(AllSilent(s, s.size() - kTailSamples, s.size()));
}

// Totals are spelled out as numbers, with 1654 for the tail, so they check the library
// independently of its constants. "12" at 100/100 is tone, gap, tone, or 3 * 1102. A leading pause
// comes before the first tone and brings no gap with it.
INSTANTIATE_TEST_SUITE_P(
    DtmfStrings, DtmfLayoutTest,
    ::testing::Values(DtmfLayout{100, 100, 0, "1", 1102 + 1654, 1},
                      DtmfLayout{100, 100, 0, "12", 3 * 1102 + 1654, 2},
                      // A pause adds one second inside the gap.
                      DtmfLayout{100, 100, 0, "1,2", 3 * 1102 + kPauseSamples + 1654, 2},
                      DtmfLayout{100, 100, 0, "1,,2", 3 * 1102 + 2 * kPauseSamples + 1654, 2},
                      DtmfLayout{100, 100, 0, ",1", kPauseSamples + 1102 + 1654, 1},
                      DtmfLayout{100, 100, 500, "123", 5512 + 5 * 1102 + 1654, 3},
                      DtmfLayout{1000, 1000, 10000, "#", 110250 + 11025 + 1654, 1},
                      DtmfLayout{5, 5, 0, "11", 3 * 55 + 1654, 2}));

// Zero-length tones or gaps: the call ends, and the zero-length part has no samples.
INSTANTIATE_TEST_SUITE_P(
    DtmfZeroLengthParts, DtmfLayoutTest,
    ::testing::Values(DtmfLayout{100, 0, 0, "12", 2 * 1102 + 1654, 1},  // back to back: one stretch of sound
                      DtmfLayout{100, 0, 0, "1,2", 2 * 1102 + kPauseSamples + 1654, 2},
                      DtmfLayout{0, 100, 0, "12", 1102 + 1654, 0},
                      DtmfLayout{0, 100, 0, "1", 1654, 0},
                      DtmfLayout{0, 0, 0, "123", 1654, 0},
                      DtmfLayout{0, 0, 200, "1,2", 2205 + kPauseSamples + 1654, 0},
                      DtmfLayout{100, 0, 0, "1", 1102 + 1654, 1}));

TEST_F(ToneSynthTest, BackToBackDigitsWithoutGapAreEachHeard) {
  const size_t tone = MsToSamples(100);
  // With no gap the digits form a single burst, so they are told apart by position: each window of
  // 1102 samples starts where the next digit begins again at phase 0.
  const Samples s = Dtmf(100, 0, 0, "19D");
  ASSERT_EQ(s.size(), 3 * tone + kTailSamples);
  ExpectDigit(&s[0], tone, '1');
  ExpectDigit(&s[tone], tone, '9');
  ExpectDigit(&s[2 * tone], tone, 'D');
}

TEST_F(ToneSynthTest, OnlyTheFirst256CharactersAreSounded) {
  const size_t tone = MsToSamples(10), gap = MsToSamples(10);
  const Samples s = Dtmf(10, 10, 0, std::string(300, '5').c_str());
  EXPECT_EQ(Bursts(s).size(), 256u);
  // Indexes 0 to 255 sound. The walk stops as soon as the index reaches 256, before a gap is
  // queued, which leaves 255 gaps.
  EXPECT_EQ(s.size(), 256 * tone + 255 * gap + kTailSamples);
}

TEST_F(ToneSynthTest, PausesPastTheSoundedRangeStillPlayButADigitThereEndsTheWalk) {
  // The pauses sit at indexes 255 to 257 and the last digit at 258. One gap sample is queued at
  // index 255, then the three pauses play, and the walk ends at 258 without finishing the gap. The
  // bounds below allow for anything up to a whole gap.
  const std::string digits = std::string(255, '5') + ",,,5";
  const Samples s = Dtmf(10, 10, 0, digits.c_str());
  const auto bursts = Bursts(s);
  ASSERT_EQ(bursts.size(), 255u);
  const size_t after = s.size() - bursts.back().end;
  EXPECT_GE(after, 3 * kPauseSamples + kTailSamples);
  EXPECT_LT(after, 3 * kPauseSamples + kTailSamples + MsToSamples(10) + 2);
  EXPECT_TRUE(AllSilent(s, bursts.back().end, s.size()));
}

TEST_F(ToneSynthTest, ZeroLengthPartsEndEvenForTheLongestString) {
  for (auto [tone, gap] : {std::pair{0, 0}, {0, 1000}, {1000, 0}}) {
    const Samples s = Dtmf(tone, gap, 0, std::string(1000, '8').c_str());
    // Characters after the 256th add nothing. For 0/1000 the total is 255 * 11025 + 1654 =
    // 2813029; a walk that failed to advance past an empty part would hang here.
    EXPECT_EQ(s.size(), 256 * MsToSamples(tone) + 255 * MsToSamples(gap) + kTailSamples);
  }
}

TEST_F(ToneSynthTest, NoStringMakesMoreThanTheSampleLimit) {
  // The limit equals 600 pauses of 11025 samples. The counts 599 and 600 below depend on it, so
  // changing the limit stops the build here.
  static_assert(encoder::kMaxSamples == 6615000);
  // The largest output of the sounded range is well below the limit.
  const Samples worst = Dtmf(1000, 1000, 10000, std::string(256, '#').c_str());
  EXPECT_EQ(worst.size(), 110250u + 256 * 11025 + 255 * 11025 + kTailSamples);

  // Only a run of pauses can reach it: the last run below is accepted, longer
  // ones are refused at once and leave the queue as it was.
  EXPECT_EQ(Dtmf(0, 0, 0, std::string(599, ',').c_str()).size(), 599 * kPauseSamples + kTailSamples);
  // Puts a known 1102 + 1654 samples in the queue, so that the last check can show the refused
  // calls left it alone.
  ASSERT_EQ(lib.encodeDtmf(100, 100, 0, "1"), 1);
  // The tail counts towards the limit: 600 pauses fit exactly, but with the tail they make 6616654
  // samples, over 6615000. With 599 the total is 6605629.
  EXPECT_EQ(lib.encodeDtmf(0, 0, 0, std::string(600, ',').c_str()), 0);
  EXPECT_EQ(lib.encodeDtmf(1000, 1000, 10000, ("1" + std::string(1000000, ',')).c_str()), 0);
  EXPECT_EQ(lib.getSize(), 1102 + kTailSamples);
}

struct DtmfReject {
  int32_t tone, gap, pre;
  const char* digits;
};
// A null string is one of the cases, and streaming a null char pointer is undefined, so it is
// replaced by a text.
void PrintTo(const DtmfReject& c, std::ostream* os) {
  *os << c.tone << "/" << c.gap << "/" << c.pre << " " << (c.digits ? c.digits : "(null)");
}

class DtmfRejectTest : public ToneSynthTest, public ::testing::WithParamInterface<DtmfReject> {};

TEST_P(DtmfRejectTest, ReturnsZeroAndKeepsTheQueue) {
  // The queue must hold something first, or a call that wrongly emptied it could go unnoticed.
  ASSERT_EQ(lib.encodeDtmf(50, 50, 10, "5"), 1);
  const int32_t before = lib.getSize();
  const DtmfReject& c = GetParam();
  EXPECT_EQ(lib.encodeDtmf(c.tone, c.gap, c.pre, c.digits), 0);
  EXPECT_EQ(lib.getSize(), before);
}

// Each row breaks a single rule, just past its bound where there is one. "1a" and "12 3" start
// with valid digits: the whole string is checked before anything is synthesised.
INSTANTIATE_TEST_SUITE_P(DtmfArguments, DtmfRejectTest,
                         ::testing::Values(DtmfReject{1001, 100, 0, "1"}, DtmfReject{-1, 100, 0, "1"},
                                           DtmfReject{100, 1001, 0, "1"}, DtmfReject{100, -1, 0, "1"},
                                           DtmfReject{100, 100, 10001, "1"}, DtmfReject{100, 100, -1, "1"},
                                           DtmfReject{100, 100, 0, nullptr}, DtmfReject{100, 100, 0, ""},
                                           DtmfReject{100, 100, 0, "1a"}, DtmfReject{100, 100, 0, "12 3"},
                                           DtmfReject{100, 100, 0, "E"}, DtmfReject{100, 100, 0, "1;"}));

TEST_F(ToneSynthTest, DtmfBoundsAreInclusive) {
  EXPECT_EQ(lib.encodeDtmf(1000, 1000, 10000, "0123456789ABCD*#,"), 1);
  EXPECT_EQ(lib.encodeDtmf(0, 0, 0, ","), 1);
}

// Two-tone sequences.

TEST_F(ToneSynthTest, TwoToneSoundsToneAThenToneB) {
  struct Pair {
    float a, b;
  };
  for (const Pair p : {Pair{1000, 2000}, Pair{330.5f, 1500}, Pair{3500, 697}}) {
    SCOPED_TRACE(testing::Message() << p.a << " Hz then " << p.b << " Hz");
    // 0.5 s is 5512.5 samples, and a fraction of exactly one half is dropped; 0.25 s is 2756.25.
    const size_t pre = MsToSamples(300), na = 5512, nb = 2756;  // 0.5 s and 0.25 s
    const Samples s = TwoTone(300, p.a, p.b, 0.5f, 0.25f);
    ASSERT_EQ(s.size(), pre + na + nb + kTailSamples);
    EXPECT_TRUE(AllSilent(s, 0, pre));
    EXPECT_TRUE(AllSilent(s, s.size() - kTailSamples, s.size()));
    EXPECT_EQ(s[pre], kSilence);  // starts at phase 0
    const auto bursts = Bursts(s);
    // Tone B follows without a break, so both tones make one burst.
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_EQ(bursts[0].begin, pre + 1);
    EXPECT_GE(bursts[0].end, pre + na + nb - 2);
    // Tone B has half as many samples, which makes its spectral peak about twice as wide, hence
    // the looser tolerance.
    EXPECT_NEAR(PeakFrequency(&s[pre], na, 100, 3600), p.a, 1.0);
    EXPECT_NEAR(PeakFrequency(&s[pre + na], nb, 100, 3600), p.b, 2.0);
    const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
    // (sine + 1) * 77 runs from 0 to 154 and 51 is added, giving 51..205 with silence at 128.
    EXPECT_GE(*lo, 51);
    EXPECT_LE(*hi, 205);
    EXPECT_LE(*lo, 53);
    EXPECT_GE(*hi, 203);
  }
}

TEST_F(ToneSynthTest, ToneBContinuesThePhaseOfToneA) {
  // Split into two tones of one frequency, the sequence sounds as one tone.
  const Samples split = TwoTone(0, 1234, 1234, 0.5f, 0.25f);
  // 0.75 s is 8268.75 samples and rounds up to 8269, one more than the 5512 + 2756 of the split
  // call. That is why a prefix is compared and not the sizes. Tone A stops after about 616.94
  // cycles, so restarting the phase for tone B would change the samples.
  const Samples whole = TwoTone(0, 1234, 1234, 0.75f, 0);
  const size_t n = 5512 + 2756;
  ASSERT_GE(whole.size(), n);
  EXPECT_TRUE(std::equal(split.begin(), split.begin() + n, whole.begin()));
}

struct TwoToneLength {
  float durationA, durationB;
  size_t tone;  // expected samples of the two tones together
};
void PrintTo(const TwoToneLength& c, std::ostream* os) { *os << c.durationA << "s+" << c.durationB << "s"; }

class TwoToneLengthTest : public ToneSynthTest, public ::testing::WithParamInterface<TwoToneLength> {};

TEST_P(TwoToneLengthTest, DurationsRoundToWholeSamples) {
  const TwoToneLength& c = GetParam();
  EXPECT_EQ(TwoTone(0, 1000, 1000, c.durationA, c.durationB).size(), c.tone + kTailSamples);
}

// Durations are rounded per tone, not as a sum: two tones of 0.4 sample give 0, although 0.8 would
// round up to 1.
INSTANTIATE_TEST_SUITE_P(TwoToneDurations, TwoToneLengthTest,
                         ::testing::Values(TwoToneLength{0, 0, 0},
                                           TwoToneLength{0.00005f, 0, 1},               // 0.55 of a sample
                                           TwoToneLength{0.4f / 11025, 0.4f / 11025, 0},  // 0.4 of a sample each
                                           TwoToneLength{0.5f, 0, 5512},                // exactly half rounds down
                                           TwoToneLength{1.5f, 0.5f, 16537 + 5512},
                                           TwoToneLength{10, 10, 2 * 110250}));

TEST_F(ToneSynthTest, SilentTwoToneCallsLeaveOnlySilence) {
  const Samples tail = TwoTone(0, 1000, 1000, 0, 0);
  EXPECT_EQ(tail.size(), static_cast<size_t>(kTailSamples));
  EXPECT_TRUE(AllSilent(tail, 0, tail.size()));

  // At 0 Hz the phase never advances, so the tones are queued at full length but each sample is 77
  // + 51 = 128.
  const Samples flat = TwoTone(1000, 0, 0, 1, 1);
  EXPECT_EQ(flat.size(), 3u * 11025 + kTailSamples);
  EXPECT_TRUE(AllSilent(flat, 0, flat.size()));
}

struct TwoToneReject {
  int32_t pre;
  float fa, fb, da, db;
};
void PrintTo(const TwoToneReject& c, std::ostream* os) {
  *os << c.pre << "ms " << c.fa << "Hz/" << c.fb << "Hz " << c.da << "s/" << c.db << "s";
}

class TwoToneRejectTest : public ToneSynthTest, public ::testing::WithParamInterface<TwoToneReject> {};

TEST_P(TwoToneRejectTest, ReturnsZeroAndKeepsTheQueue) {
  ASSERT_EQ(lib.encodeTwoTone(0, 800, 900, 0.1f, 0.1f), 1);
  // The size is read back, not computed: 0.1f is slightly more than a tenth, so each tone rounds
  // up to 1103 samples, where 100 ms of DTMF gives 1102.
  const int32_t before = lib.getSize();
  const TwoToneReject& c = GetParam();
  EXPECT_EQ(lib.encodeTwoTone(c.pre, c.fa, c.fb, c.da, c.db), 0);
  EXPECT_EQ(lib.getSize(), before);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// NaN is tried in each of the four float arguments, since it fails both comparisons of a range
// check and must be refused like any value outside.
INSTANTIATE_TEST_SUITE_P(
    TwoToneArguments, TwoToneRejectTest,
    ::testing::Values(TwoToneReject{10001, 1000, 1000, 1, 1}, TwoToneReject{-1, 1000, 1000, 1, 1},
                      TwoToneReject{0, 3500.5f, 1000, 1, 1}, TwoToneReject{0, 1000, 3500.5f, 1, 1},
                      TwoToneReject{0, -1, 1000, 1, 1}, TwoToneReject{0, 1000, -0.5f, 1, 1},
                      TwoToneReject{0, 1000, 1000, 10.01f, 1}, TwoToneReject{0, 1000, 1000, 1, 10.01f},
                      TwoToneReject{0, 1000, 1000, -0.001f, 1}, TwoToneReject{0, 1000, 1000, 1, -1},
                      TwoToneReject{0, kNaN, 1000, 1, 1}, TwoToneReject{0, 1000, kNaN, 1, 1},
                      TwoToneReject{0, 1000, 1000, kNaN, 1}, TwoToneReject{0, 1000, 1000, 1, kNaN}));

TEST_F(ToneSynthTest, TwoToneBoundsAreInclusive) {
  EXPECT_EQ(lib.encodeTwoTone(10000, 3500, 0, 10, 0), 1);
  // Ten seconds of pre-delay and ten of tone A; tone B has zero length and adds nothing.
  EXPECT_EQ(lib.getSize(), 110250 + 110250 + kTailSamples);
}

}  // namespace
