// The text and attachment part writers: wrapping, part headers and the
// base64 lines of a file.
#include "libs/email/core/mime_agents.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/temp_folder.h"

namespace {

// The third text has no blank to split at, so the break lands in front of it and the text stays
// whole. The second is 320 characters long but unchanged, because each of its line breaks restarts
// the count.
TEST(TextPlainTest, WrapText) {
  const CTextPlain writer(kTextPlain, 120);
  const std::string head(100, 'a');
  const std::string tail(29, 'b');
  std::string everyEighty;
  for (int i = 0; i < 4; ++i) everyEighty += std::string(78, 'c') + "\r\n";
  const std::string noBlank(130, 'd');
  struct Case {
    std::string text;
    std::string wrapped;
  } cases[] = {
      {head + " " + tail, head + "\r\n" + tail},  // 130 characters, a blank at 100
      {everyEighty, everyEighty},
      {noBlank, "\r\n" + noBlank},
      {"short text", "short text"},
  };
  for (const Case& c : cases) EXPECT_EQ(writer.WrapText(c.text.c_str()), c.wrapped) << c.text;
  EXPECT_EQ(writer.WrapText(nullptr), "");
}

// Base64 is asked for on purpose: the header must still say 7Bit. The content gets no line end of
// its own.
TEST(TextPlainTest, PartIsHeaderThenWrappedText) {
  CTextPlain writer(kTextPlain, 120);
  std::string out;
  EXPECT_TRUE(writer.AppendPart("word", "", kEncodingBase64, false, out));
  EXPECT_EQ(out, "Content-Type: text/plain\r\nContent-Transfer-Encoding: 7Bit\r\n\r\nword");
}

TEST(AppOctetStreamTest, Base64LinesOfAFile) {
  testing_support::TempFolder folder;
  CAppOctetStream writer(kApplicationOctetStream);
  struct Case {
    size_t size;
    std::vector<size_t> lineLengths;
  } cases[] = {{0, {0, 0}}, {54, {72, 0, 0}}, {55, {72, 4, 0}}};
  for (const Case& c : cases) {
    const std::string path = folder.File("f" + std::to_string(c.size));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (size_t i = 0; i < c.size; ++i) std::fputc(static_cast<int>(0xA0 + i), f);
    std::fclose(f);
    f = std::fopen(path.c_str(), "rb");
    std::string out;
    writer.AppendFileBase64(f, kEncodingBase64, out);
    std::fclose(f);
    std::vector<size_t> lengths;
    // Measures each line without its CR LF; text left over without one fails the test.
    for (size_t at = 0; at < out.size();) {
      const size_t end = out.find("\r\n", at);
      ASSERT_NE(end, std::string::npos) << out;
      lengths.push_back(end - at);
      at = end + 2;
    }
    EXPECT_EQ(lengths, c.lineLengths) << c.size << " bytes";
    // 72 + 2 skips the first line and its CR LF. The one byte left over from 55 fills two
    // characters, so the other two are padding.
    if (c.size == 55) EXPECT_EQ(out.substr(72 + 2, 4).substr(2), "==");
  }
}

// Passes 7Bit and a false isPath, yet expects base64 and the "; file=" part, since the writer uses
// its own values. The three bytes "abc" encode to the four characters "YWJj".
TEST(AppOctetStreamTest, HeaderNamesTheFileWithoutItsFolders) {
  testing_support::TempFolder folder;
  const std::string path = folder.File("my report.txt");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("abc", f);
  std::fclose(f);
  CAppOctetStream writer(kApplicationOctetStream);
  std::string out;
  ASSERT_TRUE(writer.AppendPart(path, "", kEncoding7Bit, false, out));
  EXPECT_EQ(out,
            "Content-Type: application/octet-stream; file=my report.txt\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=my report.txt\r\n\r\n"
            "YWJj\r\n\r\n");
  // A file that cannot be opened must leave the output empty, without even a header.
  std::string none;
  EXPECT_FALSE(writer.AppendPart(folder.File("missing.bin"), "", kEncodingBase64, true, none));
  EXPECT_TRUE(none.empty());
}

}  // namespace
