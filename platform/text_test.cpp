/*
 * Checks the station's text layer: wide formatting, Windows-1252 and UTF-8 conversion, bounded
 * copies, number parsing and caseless comparison. Many tests loop over a local table of inputs and
 * wanted results and stream the failing input or row into the message. The Windows-1252 tests also
 * build long texts and compare them with the conversion of each byte or unit alone. One test
 * switches the process-wide C locale and restores it before it returns; it shares its parsing
 * checks with the test that runs in the locale already set.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

using platform::FormatW;

// One table row. The formatting has already run when the row is built, so the loop over the table
// only compares, and line leads a failure back to its row.
struct FormatCase {
  std::u16string got;
  std::u16string want;
  int line;
};
// The wanted text comes first because the variadic part takes the format together with its
// arguments, of which there may be none.
#define ROW(want, ...) FormatCase{FormatW(__VA_ARGS__), want, __LINE__}

// The length modifiers cut the value: 70000 as %hd leaves 70000 - 65536 = 4464, and 257 as %hhu
// leaves 1. A negative '*' width means left-aligned, so -4 with 7 gives "7" and three blanks. A
// precision of 0 prints the integer 0 as no digits at all.
TEST(Format, StationFormats) {
  const std::u16string name = u"RTU";
  const char16_t fixed[4] = {u'A', u'B', u'C', u'D'};  // a full field without terminator
  // Two rounding results look odd but are right: 2.5 with %.0f gives 2, as ties go to the even
  // digit, and 1.005 with %.2f gives 1.00, since the nearest double lies just below 1.005. The
  // flag '0' pads infinity with blanks, not zeros. An integer given to %f is converted, and a
  // floating-point value given to %s prints as a number.
  const FormatCase cases[] = {
      ROW(u"RTU 07", u"%s %02u", name, 7u),
      ROW(u"abc                      |", u"%-25s|", u"abc"),
      ROW(u" 3.14", u"%5.2f", 3.14159),
      ROW(u"ff", u"%x", 255),
      ROW(u"0000BEEF", u"%08X", 0xBEEF),
      ROW(u"Z\u20AC", u"%c%c", u'Z', 0x20AC),
      ROW(u"\u00AE \u20AC", u"%S %S", "\xAE", std::string("\x80")),
      ROW(u"\u20AC", u"%C", '\x80'),
      ROW(u"100%", u"%d%%", 100),
      ROW(u"   42|7   |", u"%*d|%*d|", 5, 42, -4, 7),
      ROW(u"3.142", u"%.*f", 3, 3.14159),
      // 32-bit int semantics without ll / I64.
      ROW(u"4294967295 ffffffff", u"%u %x", -1, -1),
      ROW(u"18446744073709551615", u"%llu", int64_t{-1}),
      ROW(u"-1", u"%d", std::numeric_limits<uint64_t>::max()),
      ROW(u"-9223372036854775808", u"%I64d", std::numeric_limits<int64_t>::min()),
      ROW(u"4464 1 -5", u"%hd %hhu %ld", 70000, 257, -5L),
      ROW(u"4294967295 7 8 9 10 2.50 A \u20AC|%h", u"%I32u %Iu %zu %jd %td %.2Lf %lc %hC|%h", -1, 7, 8, 9, 10, 2.5,
          u'A', '\x80'),
      // Flags and precision on integers.
      ROW(u"+5| 5|0xff|010|007||  -03", u"%+d|% d|%#x|%#o|%.3d|%.0d|%5.2d", 5, 5, 255, 8, 7, 0, -3),
      ROW(u"-0042", u"%05d", -42),
      // Text: precision limits the characters; a fixed field needs no terminator.
      ROW(u"abc|   ab|    x", u"%.3s|%5s|%5c", u"abcdef", u"ab", u'x'),
      ROW(u"AB", u"%.2s", fixed),
      ROW(u"(null)", u"%s", static_cast<const char16_t*>(nullptr)),
      ROW(u"42 1.5", u"%s %s", 42, 1.5),
      ROW(u"\U0001F600!", u"%s!", u"\U0001F600"),
      // Floating point, always with '.'.
      ROW(u"2 1.00 3. -003.142", u"%.0f %.2f %#.0f %08.3f", 2.5, 1.005, 3.0, -3.14159),
      ROW(u"1.234568e+04 1.2E-10", u"%e %.1E", 12345.678, 1.2e-10),
      ROW(u"0.0001 1e+06 100000 1.50000 1E-10", u"%g %g %g %#g %G", 0.0001, 1e6, 1e5, 1.5, 1e-10),
      ROW(u"  inf -INF nan", u"%05.1f %E %g", HUGE_VAL, -HUGE_VAL, std::nan("")),
      ROW(u"5.000000", u"%f", 5),
      ROW(u"0000000000001234", u"%p", uintptr_t{0x1234}),
      // Missing arguments and unknown conversions never crash.
      ROW(u"0 || 0.000000", u"%d |%s| %f"),
      ROW(u"%q %n %5", u"%q %n %5", 1, 2),
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << "line " << c.line;
}
#undef ROW

TEST(Format, IntoBufferCutsAndTerminates) {
  char16_t buf[8];
  std::fill(std::begin(buf), std::end(buf), char16_t{0xEEEE});
  // The size is in bytes: 10 bytes are five units, four digits and the terminator in buf[4]. The
  // fill left in buf[5] shows that nothing was written past the stated size.
  EXPECT_EQ(platform::FormatWTo(buf, 10, u"%d", 123456), 4u);
  EXPECT_EQ(std::u16string(buf), u"1234");
  EXPECT_EQ(buf[5], char16_t{0xEEEE});
}

TEST(Cp1252, AllBytesRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::u16string wide = platform::Cp1252ToU16(all);
  ASSERT_EQ(wide.size(), 256u);
  EXPECT_EQ(platform::U16ToCp1252(wide), all);
  EXPECT_EQ(wide[0x80], 0x20AC);
  EXPECT_EQ(wide[0x8A], 0x0160);
  EXPECT_EQ(wide[0x99], 0x2122);
  EXPECT_EQ(wide[0x9F], 0x0178);
  for (int undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(wide[undefined], undefined);
  for (int b = 0xA0; b < 256; ++b) EXPECT_EQ(wide[b], b);
  for (int b = 0; b < 0x80; ++b) EXPECT_EQ(wide[b], b);
  // Runs of every length and place, through the eight-at-a-step paths too.
  std::string mixed;
  // The pieces are 0 to 18 bytes long and start 37 bytes further on each time, so ASCII and high
  // bytes meet at shifting offsets. substr cuts a piece at the end of all: k = 55 starts at 243
  // and asks for 17 bytes but gets 13.
  for (int k = 0; k < 60; ++k) mixed += all.substr((k * 37) % 256, static_cast<size_t>(k % 19));
  const std::u16string mixedWide = platform::Cp1252ToU16(mixed);
  ASSERT_EQ(mixedWide.size(), mixed.size());
  for (size_t j = 0; j < mixed.size(); ++j) ASSERT_EQ(mixedWide[j], wide[static_cast<unsigned char>(mixed[j])]) << j;
  EXPECT_EQ(platform::U16ToCp1252(mixedWide), mixed);
}

// Whole texts take their bytes and units a word at a time; one byte or unit
// alone takes the one-at-a-time path. Every byte and every unit, at every
// place of a step, among fills that take the word path and ones that do not.
TEST(Cp1252, WholeTextsConvertAsEachByteAndUnitAlone) {
  for (const char fill : {'\0', 'a', '\xE9', '\x80'}) {
    for (int b = 0; b < 256; ++b) {
      std::string text(70, fill);
      text[static_cast<size_t>(b) % 70] = static_cast<char>(b);
      // The two changed bytes can fall on one place: for b = 51 both indexes are 51 and this write
      // wins. The expectation is built from the finished text, so it still holds, and byte 51 gets
      // its turn when b is 204.
      text[69 - static_cast<size_t>(b) % 33] = static_cast<char>(255 - b);
      std::u16string want;
      for (const char c : text) want += platform::Cp1252ToU16(std::string(1, c));
      ASSERT_EQ(platform::Cp1252ToU16(text), want) << b << " in " << int(fill);
    }
  }
  for (const char16_t fill : {u'a', char16_t{0}, char16_t{0xE9}, char16_t{0x20AC}}) {
    // The counter is wider than 16 bits because a char16_t would wrap from 0xFFFF to 0 and the
    // loop would never end.
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
      std::u16string text(19, fill);
      text[u % 19] = static_cast<char16_t>(u);
      std::string want;
      // Converting unit by unit matches the whole text only because no fill is a surrogate: the
      // one inserted unit can never form a pair, which would give one '?' instead of two.
      for (const char16_t c : text) want += platform::U16ToCp1252(std::u16string(1, c));
      ASSERT_EQ(platform::U16ToCp1252(text), want) << u << " in " << int(fill);
    }
  }
  // A surrogate pair at every place is one '?'.
  for (size_t at = 0; at + 1 < 19; ++at) {
    std::u16string text(19, u'a');
    text[at] = 0xD83D;
    text[at + 1] = 0xDE00;
    // The pair's two units give a single byte, so 19 units become 18 bytes.
    std::string want(18, 'a');
    want[at] = '?';
    EXPECT_EQ(platform::U16ToCp1252(text), want) << at;
  }
}

TEST(Cp1252, UnmappableBecomesQuestionMark) {
  // U+0080 has no byte (0x80 is the euro sign); a surrogate pair is one character.
  const std::u16string text = {u'a', 0x0080, 0x0100, 0xD83D, 0xDE00, 0xDC00, u'b'};
  // Four question marks stand for five units: U+0080, U+0100, the pair D83D DE00 as one, and the
  // lone DC00.
  EXPECT_EQ(platform::U16ToCp1252(text), "a????b");
  struct Case {
    std::u16string text;
    const char* bytes;
  } ends[] = {{{u'x', 0xD83D}, "x?"}, {{0xD83D, 0xDE00}, "?"}, {{0xDE00, u'x'}, "?x"}, {{}, ""}, {{0x7F, 0xFF}, "\x7F\xFF"}};
  for (const Case& c : ends) EXPECT_EQ(platform::U16ToCp1252(c.text), c.bytes) << c.bytes;
  EXPECT_EQ(platform::Cp1252ToUtf8("\x80\xAE"), "\xE2\x82\xAC\xC2\xAE");
  // The bytes C4 80 are U+0100, which Windows-1252 cannot hold, while U+20AC goes back to the
  // single byte 0x80.
  EXPECT_EQ(platform::Utf8ToCp1252("\xE2\x82\xAC x\xC4\x80"), "\x80 x?");
}

TEST(Utf8, DecodesAndReplacesInvalidSequences) {
  const std::u16string r(1, 0xFFFD);
  // The number of replacements matters, not just their presence. A sequence that starts well and
  // breaks off counts once, so E2 82 gives one U+FFFD. Where the second byte can't follow the
  // first, each byte counts alone: E0 80 AF gives three.
  const struct {
    std::string in;
    std::u16string want;
  } cases[] = {
      {"A\xC3\xA9\xE2\x82\xAC", u"A\u00E9\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"a\xFF" "b", u"a" + r + u"b"},
      {"\xC0\xAF", r + r},                     // overlong '/'
      {"\xE0\x80\xAF", r + r + r},             // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},             // encoded surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},     // above U+10FFFF
      {"\xE2\x82", r},                         // cut at the end
      {"\xE2\x82x", r + u"x"},                 // broken by an ASCII byte
      {"\x80", r},                             // lone continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(platform::Utf8ToU16(c.in), c.want) << c.in;
}

TEST(Utf8, EncodesPairsAndReplacesLoneSurrogates) {
  EXPECT_EQ(platform::U16ToUtf8(u"A\u00E9\u20AC\U0001F600"), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  const std::u16string lone = {0xD800, u'a', 0xDC00};
  // The literal is split around "a" because a hex escape takes every hex digit that follows, and
  // 'a' is one.
  EXPECT_EQ(platform::U16ToUtf8(lone), "\xEF\xBF\xBD" "a" "\xEF\xBF\xBD");
}

TEST(TextCopy, U16CopyCountsBytesAndTerminates) {
  char16_t buf[8];
  std::fill(std::begin(buf), std::end(buf), char16_t{0xEEEE});
  // A 10-byte buffer holds 4 units and the terminator.
  EXPECT_EQ(platform::CopyU16(buf, 10, u"abcdefgh"), 4u);
  EXPECT_EQ(std::u16string(buf), u"abcd");
  EXPECT_EQ(buf[5], char16_t{0xEEEE});
  // Too small for a terminator: nothing written.
  EXPECT_EQ(platform::CopyU16(buf, 1, u"x"), 0u);
  // This is still the 'a' of the previous copy: one byte cannot hold even a terminator, so the
  // buffer stays as it was.
  EXPECT_EQ(buf[0], u'a');
  // The cut never splits a surrogate pair.
  EXPECT_EQ(platform::CopyU16(buf, 6, u"a\U0001F600"), 1u);
  // Six bytes hold two units and the terminator, but 'a' and the pair need three units, so the
  // copy stops after 'a'.
  EXPECT_EQ(std::u16string(buf), u"a");
}

TEST(TextCopy, EightBitCopiesAndFields) {
  char buf[4];
  EXPECT_EQ(platform::CopyA(buf, sizeof buf, "abcdef"), 3u);
  EXPECT_EQ(std::string(buf), "abc");
  EXPECT_EQ(platform::CopyA(buf, sizeof buf, std::string_view()), 0u);  // no data pointer at all
  EXPECT_EQ(buf[0], '\0');

  char field[8];
  std::fill(std::begin(field), std::end(field), 'X');
  EXPECT_EQ(platform::CopyToField(field, sizeof field, "ab"), 2u);
  // The length 8 is given so that the comparison goes past the NUL and covers the bytes after it.
  EXPECT_EQ(std::string(field, sizeof field), std::string("ab\0XXXXX", 8));
  EXPECT_EQ(platform::CopyToField(field, 4, "abcdef"), 3u);
  EXPECT_EQ(std::string(field, sizeof field), std::string("abc\0XXXX", 8));

  const char full[4] = {'a', 'b', 'c', 'd'};  // no terminator
  EXPECT_EQ(platform::FieldText(full, sizeof full), "abcd");
  EXPECT_EQ(platform::FieldText(field, sizeof field), "abc");
  const char16_t wide[3] = {u'x', u'y', u'z'};
  EXPECT_EQ(platform::FieldTextU16(wide, 3), u"xyz");
  EXPECT_EQ(platform::U16Length(wide, 2), 2u);
  EXPECT_EQ(platform::U16Length(nullptr), 0u);
}

// Run under two locales, so every expectation here must hold whatever the decimal separator is.
// Integers out of range stop at the int64_t limits, doubles too large become infinity, and "1,5"
// ends at the comma and gives 1.0.
void ExpectParsing() {
  const struct {
    const char* in;
    int64_t want;
  } ints[] = {
      {"42", 42}, {"  -17x", -17}, {"+5", 5}, {"\t 12 34", 12}, {"abc", 0}, {"", 0}, {"-", 0},
      {"+-5", 0}, {"0x1F", 0}, {"99999999999999999999", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : ints) EXPECT_EQ(platform::ParseInt(std::string_view(c.in)), c.want) << c.in;
  EXPECT_EQ(platform::ParseInt(std::u16string_view(u" -300\u00B2")), -300);
  EXPECT_EQ(platform::ParseInt(std::u16string_view(u"\uFF11")), 0);  // full-width digit

  const struct {
    const char* in;
    double want;
  } doubles[] = {
      {"3.5", 3.5}, {"  -0.25e2", -25.0}, {"1,5", 1.0}, {".5", 0.5}, {"+2.", 2.0}, {"x", 0.0},
      {"1e400", HUGE_VAL}, {"-1e400", -HUGE_VAL}, {"1e-400", 0.0},
  };
  for (const auto& c : doubles) EXPECT_EQ(platform::ParseDouble(c.in), c.want) << c.in;
  EXPECT_EQ(FormatW(u"%.2f %g", 1.5, 0.25), u"1.50 0.25");
}

TEST(TextParse, NumbersAreLocaleFree) { ExpectParsing(); }

TEST(TextParse, NumbersIgnoreCommaLocale) {
  // Copied into a string because a later setlocale call may overwrite the text the returned
  // pointer refers to.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  // A failed setlocale leaves the locale unchanged, so the skip has nothing to restore.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
  }
  char cLibrary[16];
  std::snprintf(cLibrary, sizeof cLibrary, "%.1f", 1.5);
  EXPECT_STREQ(cLibrary, "1,5");  // the C library now uses the comma
  ExpectParsing();
  // Reached even after failed checks, since EXPECT macros do not leave the test; an ASSERT above
  // would keep the comma locale for later tests.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(TextCompare, EqualsNoCaseFoldsAsciiOnly) {
  EXPECT_TRUE(platform::EqualsNoCase(std::string_view("Varnett.INI"), std::string_view("varnett.ini")));
  EXPECT_FALSE(platform::EqualsNoCase(std::string_view("abc"), std::string_view("abd")));
  EXPECT_FALSE(platform::EqualsNoCase(std::string_view("abc"), std::string_view("abcd")));
  // In Windows-1252 these bytes are the upper and lower case of one accented letter, which must
  // stay different.
  EXPECT_FALSE(platform::EqualsNoCase(std::string_view("\xC4"), std::string_view("\xE4")));
  EXPECT_TRUE(platform::EqualsNoCase(std::u16string_view(u"RTU.ini"), std::u16string_view(u"rtu.INI")));
  EXPECT_FALSE(platform::EqualsNoCase(std::u16string_view(u"\u00C4"), std::u16string_view(u"\u00E4")));
}

}  // namespace
