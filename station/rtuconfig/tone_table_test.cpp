/*
 * Tests for the tone table code. They feed it small made-up inputs and compare the resulting bytes
 * with values worked out by hand. ToneFileText lays out fixed-width tone files from a few set
 * fields, Steps runs them through BuildToneSteps, and At cuts out the bytes to compare. The
 * remaining tests cover the number conversions, the synthesizer words and the lookup of a tone
 * file in a folder.
 */
#include "station/rtuconfig/tone_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/files.h"
#include "tests/support/temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A tone file of fixed-width sections; fields (section, line, column, second
// field of a pair line) hold 5-character texts, the rest blanks.
class ToneFileText {
 public:
  // Sections count from 0, but lines and columns from 1. A second Set of the same field replaces
  // its text.
  ToneFileText& Set(size_t section, size_t line, size_t column, const std::string& text, bool second = false) {
    fields_[{section, line, column, second}] = text;
    return *this;
  }
  std::string Build(size_t sections) const {
    std::string out;
    for (size_t s = 0; s < sections; ++s) {
      for (size_t line = 1; line <= 21; ++line) {
        for (size_t c = 1; c <= 6; ++c) {
          out += Field(s, line, c, false);
          out += Field(s, line, c, true);
        }
        out += line == 21 ? std::string("\r\n\r\n\r\n") : std::string("\r\n");
      }
    }
    return out;
  }

 private:
  // Unset fields become five blanks, which read as 0. Longer texts are cut to five characters so
  // that later offsets don't shift.
  std::string Field(size_t s, size_t line, size_t c, bool second) const {
    auto it = fields_.find({s, line, c, second});
    std::string t = it == fields_.end() ? std::string() : it->second;
    t.resize(5, ' ');
    return t;
  }
  std::map<std::tuple<size_t, size_t, size_t, bool>, std::string> fields_;
};

// The buffer starts zeroed because a pair equal to the running value writes only its FF byte and
// leaves the next three alone.
Bytes Steps(const std::string& file, size_t sections, bool* whole = nullptr) {
  Bytes out(sections * 240, 0);
  const bool w = BuildToneSteps(file, sections, out.data());
  if (whole != nullptr) *whole = w;
  return out;
}

Bytes At(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

TEST(ToneTable, RoundHalfUpAndTheConversions) {
  struct Case {
    float value;
    uint32_t rounded;
  } rounding[] = {{2.5f, 3}, {2.4999f, 2}, {0.0f, 0}, {0.5f, 1}, {139.5f, 140}, {-3.0f, 0}};
  for (const Case& c : rounding) EXPECT_EQ(RoundHalfUp(c.value), c.rounded) << c.value;
  EXPECT_EQ(ToneStepD(100), 139);  // 139.5 truncated
  EXPECT_EQ(ToneStepD(1000), 1395);
  EXPECT_EQ(ToneStepD(0), 0);
  struct TimeCase {
    const char* text;
    uint8_t twoTone;
    uint32_t relay;
  } times[] = {{"2.5", 75, 5}, {"0", 0, 0}, {"", 0, 0}, {"2.25", 67, 5}, {"0.5", 15, 1}, {"abc", 0, 0}};
  // For "2.25" the two-tone time is 2250 / 25 x 3 / 4 = 67.5, cut to 67, while the relay time 4.5
  // rounds up to 5.
  for (const TimeCase& c : times) {
    EXPECT_EQ(TwoToneTimeValue(c.text), c.twoTone) << c.text;
    EXPECT_EQ(RelayTimeValue(c.text), c.relay) << c.text;
  }
  EXPECT_EQ(ToneFrequencyValue("1000.5"), 1001);
  EXPECT_EQ(ToneFrequencyValue("0"), 0);
  EXPECT_EQ(ToneFrequencyValue("-20"), 0);
  EXPECT_EQ(FrontPorchValue("520"), 10);
  EXPECT_EQ(FrontPorchValue(""), 0);
}

TEST(ToneTable, SynthesizerWords) {
  using Five = std::array<uint8_t, 5>;
  const auto run = [](auto fn, double mhz) {
    // The 0xAA fill makes any byte the function fails to write show up in the comparison.
    Five out;
    out.fill(0xAA);
    fn(mhz, out.data());
    return out;
  };
  // (150 - 10.7) / 0.32 = 435.3125: 435 is 0x01B3, and 0.3125 x 64 = 20 is stored doubled as 0x28.
  EXPECT_EQ(run(ComputeBuiltInSynthWords, 150.0), (Five{0x0F, 0xF1, 0x01, 0xB3, 0x28}));
  // Here lo is 133.6 and the pick is r = 5, m = 419: 133.6 / 4.19 gives k = 31 and a fraction of
  // 371 / 419.
  EXPECT_EQ(run(ComputeModulusSynthWords, 155.0), (Five{0x8F, 0x8B, 0x98, 0x51, 0xA3}));
  EXPECT_EQ(run(ComputeModulusSynthWords, 450.0), (Five{0xA8, 0x8A, 0xE8, 0x41, 0xA3}));
  // Divider 1676 gives 12.5 kHz, stored as 2 x 1676 + 1 = 0x0D19. Then 128.6 / 0.8 = 160.75 gives
  // 0xA0 and 2 x 48 = 0x60.
  EXPECT_EQ(run(ComputePrescalerSynthWords, 150.0), (Five{0x0D, 0x19, 0x00, 0xA0, 0x60}));
  // No qualifying divider pair, or no frequency: five zero bytes, no division by zero.
  for (double mhz : {0.0, -50.0, -21.4, 1e300}) {
    Five out;
    out.fill(0xAA);
    EXPECT_FALSE(ComputeModulusSynthWords(mhz, out.data())) << mhz;
    EXPECT_EQ(out, Five{}) << mhz;
  }
  // 0 MHz is not in this list: its lo of 21.4 does find a divider, as 21.4 / 0.8 = 26.75 leaves no
  // error.
  for (double mhz : {-21.4, -100.0}) {
    Five out;
    out.fill(0xAA);
    EXPECT_FALSE(ComputePrescalerSynthWords(mhz, out.data())) << mhz;
    EXPECT_EQ(out, Five{}) << mhz;
  }
}

TEST(ToneTable, StepRecordsAndTheRunningValue) {
  ToneFileText t;
  t.Set(0, 1, 1, "    7").Set(0, 3, 1, "  100");  // D(100) = 139 becomes R
  t.Set(0, 6, 1, "  100").Set(0, 6, 1, "   10", true);  // the same D as R: FF and three bytes left
  t.Set(0, 2, 2, "  100").Set(0, 2, 2, "  200", true);  // R carries to the next column
  t.Set(0, 7, 2, " 1000");                              // 05 73
  t.Set(1, 2, 1, "  100").Set(1, 2, 1, "  200", true);  // R restarts with the section
  // Only the exact text "  999" gives 254; " 999 " is read as a number and gives 998, whose low
  // byte is 230.
  t.Set(0, 21, 1, "  999").Set(0, 21, 2, "    1").Set(0, 21, 3, "    0").Set(0, 21, 4, " 999 ");
  t.Set(0, 12, 5, "  300");
  bool whole = false;
  const Bytes steps = Steps(t.Build(2), 2, &whole);
  EXPECT_TRUE(whole);
  EXPECT_EQ(steps[0], 7);
  EXPECT_EQ(At(steps, 6, 2), (Bytes{0x00, 0x8B}));
  EXPECT_EQ(At(steps, 9, 4), (Bytes{0xFF, 0x00, 0x00, 0x00}));
  EXPECT_EQ(At(steps, 40 + 1, 4), (Bytes{0xFF, 0x00, 0x00, 0x00}));
  EXPECT_EQ(At(steps, 40 + 14, 2), (Bytes{0x05, 0x73}));
  EXPECT_EQ(At(steps, 240 + 1, 4), (Bytes{0x00, 0x8B, 0x01, 0x17}));  // D(200) = 279
  EXPECT_EQ(steps[39], 254);
  EXPECT_EQ(steps[40 + 39], 0);
  EXPECT_EQ(steps[80 + 39], 255);
  EXPECT_EQ(steps[120 + 39], static_cast<uint8_t>(998));
  EXPECT_EQ(steps[160 + 22], static_cast<uint8_t>(300));
}

TEST(ToneTable, AShortFileReadsItsMissingFieldsAsZero) {
  ToneFileText t;
  t.Set(0, 1, 1, "   12").Set(0, 20, 6, "   44");
  const std::string full = t.Build(1);
  bool whole = true;
  const Bytes cut = Steps(full.substr(0, 62 * 19 + 3), 2, &whole);  // ends inside line 20
  EXPECT_FALSE(whole);
  EXPECT_EQ(cut[0], 12);
  EXPECT_EQ(cut[200 + 38], 0);        // line 20 of column 6 lies past the end
  EXPECT_EQ(cut[200 + 39], 255);      // an empty line-21 field: 0 - 1
  EXPECT_EQ(cut[240 + 39], 255);      // the second section is missing whole
  // The call runs before the right side of && is evaluated, so whole already holds its result.
  EXPECT_TRUE(Steps(full, 1, &whole)[200 + 38] == 44 && whole);
  EXPECT_FALSE(Steps("", 1, &whole).empty() || whole);
}

TEST(ToneTable, AFileCutAnywhereReadsAsTheFilePaddedWithBlanks) {
  ToneFileText t;
  for (size_t s = 0; s < 3; ++s) {
    t.Set(s, 1, 1, "   12").Set(s, 2, 3, "  100").Set(s, 2, 3, "  200", true).Set(s, 3, 2, "  100");
    t.Set(s, 21, 1, "  999").Set(s, 21, 6, "    9").Set(s, 12, 4, "  300");
  }
  const std::string full = t.Build(3);
  // The cuts fall inside a section, exactly on a section boundary and one byte past it, so both
  // the field-by-field path and the shortcut for absent sections are compared.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{700}, size_t{1306}, size_t{1307}, size_t{2612}, size_t{3000},
                     full.size() - 1}) {
    const std::string file = full.substr(0, cut);
    std::string padded = file;
    padded.resize(4 * 1306, ' ');
    bool whole = true;
    // The padded call passes no flag, so whole can only come from the cut file, whichever call
    // runs first.
    EXPECT_EQ(Steps(file, 4, &whole), Steps(padded, 4)) << cut;
    EXPECT_FALSE(whole) << cut;
  }
}

TEST(ToneTable, TheToneFileIsABareNameOfTheDataFolder) {
  testing_support::TempFolder data;
  ASSERT_TRUE(platform::WriteFileAtomic(data.File("tones.cvnc"), std::string(3000, '1')));
  // This file exists, so its refusal below comes from the ".." in its name and not from a failed
  // lookup.
  ASSERT_TRUE(platform::WriteFileAtomic(data.File("x..y.cvnc"), "1"));
  std::string out;
  EXPECT_TRUE(ReadToneFile(data.path(), "TONES.CVNC", 1306, out));
  EXPECT_EQ(out.size(), 1306u);
  for (const char* bad : {"", "../tones.cvnc", "sub/tones.cvnc", "sub\\tones.cvnc", "x..y.cvnc", "missing.cvnc"}) {
    EXPECT_FALSE(ReadToneFile(data.path(), bad, 1306, out)) << bad;
    // On the first pass out still holds the 1306 bytes read above, so this also checks that a
    // refusal clears it.
    EXPECT_TRUE(out.empty()) << bad;
  }
}

}  // namespace
