/*
 * Pins down the edge behaviour of the text helpers: which lengths just fit, what a refusal leaves
 * behind, and which odd inputs still count as valid. Most tests call the functions directly, on
 * literals or on local arrays where the function writes. The file tests work on real files in a
 * temporary folder, and ReadLineTest keeps its open file in the fixture so that it is closed after
 * each test.
 */
#include "station/core/text_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(TextHelpers, SafeWcsCatAcceptsOnlyWhatFitsWithRoomToSpare) {
  struct Case {
    const char16_t* start;
    const char16_t* add;
    size_t sizeBytes;
    bool appended;
  };
  // The two empty cases mark the lower limit: the terminator alone needs 2 bytes, which is not
  // below 2 but is below 4.
  const Case cases[] = {
      {u"abcd", u"efgh", 20, true},    // 8 characters: 18 bytes < 20
      {u"abcd", u"efghi", 20, false},  // 9 characters: 20 bytes, refused
      {u"", u"", 2, false},
      {u"", u"", 4, true},
  };
  for (const Case& c : cases) {
    // The array is larger than any sizeBytes in the table, so the limit tested is the one passed
    // in, not the real one. Copying at most 15 units leaves a zero at the end.
    char16_t dest[16] = {};
    std::u16string(c.start).copy(dest, 15);
    EXPECT_EQ(SafeWcsCat(dest, c.add, c.sizeBytes), c.appended ? 1 : 0) << c.sizeBytes;
    EXPECT_EQ(std::u16string(dest), c.appended ? std::u16string(c.start) + c.add : std::u16string(c.start));
  }
}

TEST(TextHelpers, SafeStrCatRefusesWithoutTouchingTheDestination) {
  char dest[8] = "abc";
  // 3 + 3 characters and the terminator make 7, the most that a size of 8 accepts.
  EXPECT_EQ(SafeStrCat(dest, "def", 8), 1);
  EXPECT_STREQ(dest, "abcdef");
  EXPECT_EQ(SafeStrCat(dest, "g", 8), 0);  // 6 + 1 + 1 is not below 8
  EXPECT_STREQ(dest, "abcdef");
}

TEST(TextHelpers, MbToWideNeverCutsWhileWideToMbCuts) {
  char16_t wide[11];
  // The filler is not zero, so a zero in wide[0] shows that the call wrote the empty text.
  std::fill(std::begin(wide), std::end(wide), u'#');
  EXPECT_EQ(MbToWide("0123456789", wide, 20), 1);
  EXPECT_EQ(wide[0], 0);  // 10 characters and a terminator do not fit in 10 units
  // 22 bytes are 11 units, exactly ten characters and the terminator; unlike the appends, the
  // conversion accepts an exact fit.
  EXPECT_EQ(MbToWide("0123456789", wide, 22), 1);
  EXPECT_EQ(std::u16string(wide), u"0123456789");
  EXPECT_EQ(MbToWide("\xAE", wide, 4), 1);
  EXPECT_EQ(wide[0], u'\u00AE');
  // One byte holds no whole unit, so not even a terminator can be written.
  EXPECT_EQ(MbToWide("x", wide, 1), 0);

  char narrow[5] = "####";
  // Seven characters go into five bytes: four are kept and the fifth byte is the terminator.
  EXPECT_EQ(WideToMb(u"Whelen\u00AE", narrow, sizeof narrow), 1);
  EXPECT_STREQ(narrow, "Whel");
  EXPECT_EQ(WideToMb(u"\u00AE", narrow, sizeof narrow), 1);
  EXPECT_STREQ(narrow, "\xAE");
  EXPECT_EQ(WideToMb(u"x", narrow, 0), 0);
}

TEST(TextHelpers, StripTrailingJsonComma) {
  struct Case {
    std::u16string in, out;
  };
  const Case cases[] = {
      {u"{\"a\":1},\r\n", u"{\"a\":1}\r\n"},
      {u",\r\n", u"\r\n"},
      {u"ab", u"ab"},
      {u",", u","},
      {u"abc\r\n", u"abc\r\n"},
  };
  for (const Case& c : cases) {
    std::u16string text = c.in;
    StripTrailingJsonComma(text.data());
    // The string object still has its old size after the cut, so the result is read through
    // c_str() up to the new terminator.
    EXPECT_EQ(std::u16string(text.c_str()), c.out);
  }
}

TEST(TextHelpers, TextTestsAndTrimming) {
  EXPECT_EQ(IsNumericText("-12.5"), 1);
  EXPECT_EQ(IsNumericText(""), 0);
  EXPECT_EQ(IsNumericText("12a"), 0);
  EXPECT_EQ(IsNumericText(" 1"), 0);

  // A local array, because TrimA writes terminators into its argument.
  char a[] = " \t ab c \r\n";
  EXPECT_STREQ(TrimA(a), "ab c");
  char blank[] = "   ";
  char* trimmed = TrimA(blank);
  EXPECT_STREQ(trimmed, "");

  std::u16string w = u"\u3000 x y\t";
  EXPECT_EQ(std::u16string(TrimW(w.data())), u"x y");

  char spaced[] = " a b\tc ";
  RemoveBlanks(spaced);
  EXPECT_STREQ(spaced, "ab\tc");
}

TEST(TextHelpers, StrFindNoCaseScansOnce) {
  const char* text = "Unit BASE-903";
  // Compares addresses, not texts: the result must point into the searched text itself.
  EXPECT_EQ(StrFindNoCase(text, "base"), text + 5);
  EXPECT_EQ(StrFindNoCase(text, ""), text);
  EXPECT_EQ(StrFindNoCase("", "a"), nullptr);
  EXPECT_EQ(StrFindNoCase("abc", "abd"), nullptr);
  const char* restart = "xxabab";
  EXPECT_EQ(StrFindNoCase(restart, "ab"), restart + 2);
  // The third a fails against b and becomes the new start with one character matched; the b after
  // it then fails against the pattern's second a.
  EXPECT_EQ(StrFindNoCase("aaab", "aab"), nullptr);  // a match inside a dropped partial match is not found
}

TEST(TextHelpers, FileNamePart) {
  struct Case {
    const char* path;
    const char* part;
  };
  const Case cases[] = {
      {"C:\\dir\\file.txt", "file.txt"}, {"file.txt", "file.txt"}, {"/var/lib/ossary/data/base.dat", "base.dat"},
      {"dir\\", ""},                      {"", ""},                 {"\\file", "\\file"},
  };
  for (const Case& c : cases) EXPECT_STREQ(FileNamePart(c.path), c.part) << c.path;
}

TEST(TextHelpers, Ipv4Text) {
  // The longest address has 15 characters, so 16 bytes hold every result with its terminator.
  char out[16];
  IpToString(0xC0A80101u, out, sizeof out);
  EXPECT_STREQ(out, "192.168.1.1");
  IpToString(0xFFFFFFFFu, out, sizeof out);
  EXPECT_STREQ(out, "255.255.255.255");

  for (const char* valid : {"192.168.1.1", ".1.2.3.4.", "1..2.3.4", "1.2.3.4x", "0.0.0.0"}) {
    EXPECT_EQ(IsValidIpv4(valid), 1) << valid;
  }
  // The last text is refused at its third 9, when the value reaches 999, long before 32 bits could
  // overflow.
  for (const char* invalid : {"1.2.3", "1.2.3.4.5", "1.2.3.256", " 1.2.3.4", "", "a.b.c.d", "1.2.3.99999999999"}) {
    EXPECT_EQ(IsValidIpv4(invalid), 0) << invalid;
  }
  // 7 + 249 characters make 256, the shortest length refused. One x fewer would be valid, since
  // characters after the digits are ignored.
  const std::string longText = "1.2.3.4" + std::string(249, 'x');
  EXPECT_EQ(IsValidIpv4(longText.c_str()), 0);
}

TEST(TextHelpers, IsExistingFileIsFalseForFolders) {
  testing_support::TempFolder folder;
  ASSERT_TRUE(platform::WriteFileAtomic(folder.File("a.txt"), "x"));
  EXPECT_EQ(IsExistingFile(folder.File("a.txt").c_str()), 1);
  EXPECT_EQ(IsExistingFile(folder.path().c_str()), 0);
  EXPECT_EQ(IsExistingFile(folder.File("b.txt").c_str()), 0);
}

class ReadLineTest : public ::testing::Test {
 protected:
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. Binary mode
  // keeps CR LF as two bytes on every platform.
  std::FILE* Open(const std::string& bytes) {
    EXPECT_TRUE(platform::WriteFileAtomic(folder_.File("lines.txt"), bytes));
    file_ = std::fopen(folder_.File("lines.txt").c_str(), "rb");
    return file_;
  }
  void TearDown() override {
    // Runs before the fixture's members are destroyed, so the file is closed before its folder
    // object goes.
    if (file_ != nullptr) std::fclose(file_);
  }
  testing_support::TempFolder folder_;
  std::FILE* file_ = nullptr;
};

TEST_F(ReadLineTest, LineEnds) {
  char buf[16];
  // Holds four cases in a row: CR LF, a bare LF, an empty line, and a last line without LF. Each
  // call continues where the one before stopped.
  std::FILE* f = Open("ab\r\nab\n\nlast");
  EXPECT_EQ(ReadLine(f, buf, sizeof buf), 2);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(ReadLine(f, buf, sizeof buf), 1);  // a bare LF costs the last character
  EXPECT_STREQ(buf, "a");
  EXPECT_EQ(ReadLine(f, buf, sizeof buf), -1);  // the LF is the first byte
  EXPECT_EQ(ReadLine(f, buf, sizeof buf), -1);  // no LF before the end
}

TEST_F(ReadLineTest, EmptyFileAndOverflow) {
  char buf[4];
  EXPECT_EQ(ReadLine(Open(""), buf, sizeof buf), -1);
  // Open overwrites file_, so the first file must be closed here or its handle would be lost.
  std::fclose(file_);
  file_ = nullptr;
  // Four bytes fill buf before any LF is seen, which takes the overflow exit.
  EXPECT_EQ(ReadLine(Open("abcdef\r\n"), buf, sizeof buf), -1);
}

}  // namespace
