/*
 * Checks the character tests and the form-text decoder against fixed inputs. Each decoder case
 * runs twice: without an output buffer, where only the result counts, and into a pre-filled buffer
 * that shows which bytes were written.
 */
#include "station/api/api_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ApiText, DigitTests) {
  EXPECT_EQ(IsAllDigits(""), 1);
  EXPECT_EQ(IsAllDigits("0123456789"), 1);
  EXPECT_EQ(IsAllDigits("12a4"), 0);
  EXPECT_EQ(IsAllDigits("-1"), 0);
  for (char c : std::string("09afAF")) EXPECT_EQ(IsHexDigit(c), 1) << c;
  // The explicit length 8 keeps the NUL after the blank among the tested characters.
  for (char c : std::string("gG/:@` \0", 8)) EXPECT_EQ(IsHexDigit(c), 0) << static_cast<int>(c);
}

TEST(ApiText, DecodeFormText) {
  struct Case {
    const char* in;
    int32_t result;
    std::string out;  // what was written, terminator included when complete
  };
  const Case cases[] = {
      {"rtus=1%2C2+3", 11, std::string("rtus=1,2 3\0", 11)},
      {"", 1, std::string("\0", 1)},
      {"%41%6a", 3, std::string("Aj\0", 3)},
      {"ab%2", -1, "ab"},
      {"ab%", -1, "ab"},
      {"%zz", -1, ""},
      {"a%00b", 4, std::string("a\0b\0", 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeFormText(c.in, nullptr), c.result) << c.in;
    std::string out(32, '#');
    EXPECT_EQ(DecodeFormText(c.in, out.data()), c.result) << c.in;
    EXPECT_EQ(out.substr(0, c.out.size()), c.out) << c.in;
    // The filler right behind the expected text must survive: "ab%2" writes two bytes, so out[2]
    // is still '#'.
    EXPECT_EQ(out[c.out.size()], '#') << c.in;
  }
}

}  // namespace
