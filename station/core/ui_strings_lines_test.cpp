/*
 * Checks how ReadLineW and ReadLineA split a file into lines. The fixture writes the given bytes
 * to a temporary file, calls a reader until it returns 0 and compares the collected lines. The
 * tests vary line ends, buffer sizes and odd bytes, because one call hands out at most one
 * buffer's worth and the next goes on from the file position it left.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "station/core/ui_strings.h"
#include "tests/support/temp_folder.h"

namespace {

std::string Utf16Le(std::u16string_view text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

class LineReader : public ::testing::Test {
 protected:
  // Every line the reader gives for the file's bytes, with a buffer of bufferBytes.
  template <typename Char>
  std::vector<std::basic_string<Char>> Lines(const std::string& bytes, size_t bufferBytes,
                                             int (*read)(std::FILE*, Char*, size_t)) {
    const std::string path = folder_.File("lines.txt");
    EXPECT_TRUE(platform::WriteFileAtomic(path, bytes));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    std::vector<std::basic_string<Char>> lines;
    // One element more than the reader is told of, filled with '#', so a misplaced terminator
    // shows up in the line.
    std::vector<Char> buffer(bufferBytes / sizeof(Char) + 1, Char('#'));
    // The limit of 100 lines ends the loop if a reader stops moving forward.
    while (file != nullptr && read(file, buffer.data(), bufferBytes) != 0 && lines.size() < 100) {
      lines.emplace_back(buffer.data());
    }
    if (file != nullptr) std::fclose(file);
    return lines;
  }
  std::vector<std::u16string> WideLines(const std::string& bytes, size_t bufferBytes) {
    return Lines<char16_t>(bytes, bufferBytes, ReadLineW);
  }
  std::vector<std::string> NarrowLines(const std::string& bytes, size_t bufferBytes) {
    return Lines<char>(bytes, bufferBytes, ReadLineA);
  }

  testing_support::TempFolder folder_;
};

using Lines16 = std::vector<std::u16string>;
using Lines8 = std::vector<std::string>;

TEST_F(LineReader, WideLinesEndAtCrLfOrCrLf) {
  EXPECT_EQ(WideLines("\xFF\xFE" + Utf16Le(u"ab\r\ncd\ref\n\ngh"), 64), (Lines16{u"ab", u"cd", u"ef", u"", u"gh"}));
}

TEST_F(LineReader, FirstTwoBytesAreSkippedWhateverTheyHold) {
  EXPECT_EQ(WideLines(Utf16Le(u"xyz\r\n"), 64), (Lines16{u"yz"}));
  EXPECT_EQ(WideLines("", 64), Lines16{});
  EXPECT_EQ(WideLines("\xFF\xFE", 64), Lines16{});
}

TEST_F(LineReader, LongLineComesInPiecesOfTheBuffer) {
  // A 10-byte buffer holds 4 units and the terminator.
  EXPECT_EQ(WideLines("\xFF\xFE" + Utf16Le(u"abcdefghij\r\nk"), 10), (Lines16{u"abcd", u"efgh", u"ij", u"k"}));
}

// The first read takes the four units "abc" and CR. The LF lies beyond the buffer, so the next
// read starts with it and sees a line of no characters.
TEST_F(LineReader, CrEndingOneReadIsFollowedByAnEmptyLine) {
  EXPECT_EQ(WideLines("\xFF\xFE" + Utf16Le(u"abc\r\nd"), 10), (Lines16{u"abc", u"", u"d"}));
}

TEST_F(LineReader, StrayTrailingByteCostsOnlyItself) {
  EXPECT_EQ(WideLines("\xFF\xFE" + Utf16Le(u"ab\r\ncd") + "x", 64), (Lines16{u"ab", u"cd"}));
  // The third read gets five bytes, two units and the stray one. The position is set after "gh",
  // and the following read finds a single byte and ends.
  EXPECT_EQ(WideLines("\xFF\xFE" + Utf16Le(u"ab\r\ncdefgh") + "x", 10), (Lines16{u"ab", u"cdef", u"gh"}));
}

TEST_F(LineReader, NoBufferOrNoFileGivesNothing) {
  char16_t wide[8];
  char narrow[8];
  EXPECT_EQ(ReadLineW(nullptr, wide, sizeof(wide)), 0);
  EXPECT_EQ(ReadLineA(nullptr, narrow, sizeof(narrow)), 0);
  const std::string path = folder_.File("x.txt");
  ASSERT_TRUE(platform::WriteFileAtomic(path, "\xFF\xFE" + Utf16Le(u"abc")));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadLineW(file, nullptr, 16), 0);
  EXPECT_EQ(ReadLineW(file, wide, 2), 0);  // no room beside the terminator
  // The failed call before this one has already moved past the mark, so this read starts at 'a'
  // and skips nothing more.
  EXPECT_EQ(ReadLineW(file, wide, sizeof(wide)), 1);
  EXPECT_EQ(std::u16string_view(wide), u"abc");
  std::fclose(file);
}

// Eight-bit files have no mark to skip. A 5-byte buffer holds four characters and the terminator.
TEST_F(LineReader, NarrowLinesKeepTheirFirstBytes) {
  EXPECT_EQ(NarrowLines("ab\r\ncd\ref\n\ngh", 64), (Lines8{"ab", "cd", "ef", "", "gh"}));
  EXPECT_EQ(NarrowLines("abcdefghij\r\nk", 5), (Lines8{"abcd", "efgh", "ij", "k"}));
  EXPECT_EQ(NarrowLines("abc", 64), (Lines8{"abc"}));
}

}  // namespace
