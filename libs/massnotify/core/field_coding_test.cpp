/*
 * Checks the field coding against fixed pairs of plain and coded text, then over the whole byte
 * range. The pairs pin down the exact form on the wire, while the loops show that encoder, decoder
 * and table fit each other.
 */
#include "libs/massnotify/core/field_coding.h"

#include <gtest/gtest.h>

#include <string>

namespace massnotify {
namespace {

// The encoding test reads a pair from plain to coded, the decoding test from coded to plain. The
// pairs are not shared, since some decodings, such as those to '?', cannot be reversed.
struct CodingCase {
  const char* plain;
  const char* coded;
};

TEST(FieldCodingTest, UrlEncodeFieldCodesWhatTheServerNeedsCoded) {
  const CodingCase cases[] = {
      {"a b", "a%20b"},
      {"100%", "100%25"},
      {"x;y", "x;y"},  // reserved characters pass
      {"a&b%c", "a%26b%25c"},
      {"<x>", "%3Cx%3E"},
      {"\"#{}|\\^~[]`", "%22%23%7B%7D%7C%5C%5E%7E%5B%5D%60"},
      {"tab\there\x7F", "tab%09here%7F"},
      {"\xB1", "%C2%B1"},                  // plus-minus sign
      {"\xE0", "%D7%90"},                  // Hebrew alef
      {"\x80", "%E2%82%AC"},               // euro sign: three codes
      {"\xA4", "%E2%82%AA"},               // new sheqel sign
      {"\xFD", "%E2%80%8E"},               // left-to-right mark
      {"Abc09$&+,./:;=?@-_!*()'", "Abc09$%26+,./:;=?@-_!*()'"},
  };
  for (const CodingCase& c : cases) EXPECT_EQ(UrlEncodeField(c.plain), c.coded) << c.plain;
  EXPECT_EQ(UrlEncodeField("a+b/c", 1), "a%2Bb%2Fc");
}

TEST(FieldCodingTest, DecodeListFieldReadsTheServersLists) {
  const CodingCase cases[] = {
      {"\xB1", "%c2%b1"},    {"A", "A"},        {"%41", "%41"},  // a letter's code stays
      {"+", "%2B"},          {"%", "%"},        {"a b", "a+b"},  {"%zz", "%zz"},
      {"Call me", "Call+me"}, {"\xE0", "%d7%90"}, {"\x80", "%e2%82%ac"},
      {"?", "%c3%a9"},        // a character the code page lacks
      {"?", "%41%42"},        // not a UTF-8 sequence
      {"%4", "%4"},           {"x%", "x%"},
  };
  for (const CodingCase& c : cases) EXPECT_EQ(DecodeListField(c.coded), c.plain) << c.coded;
}

TEST(FieldCodingTest, EveryByteRoundTripsThroughBothCodings) {
  for (int b = 1; b <= 0xFF; ++b) {
    // By default '+' is sent uncoded, and the decoder turns it into a blank.
    if (b == '+') continue;  // the lists' blank
    const std::string plain(1, static_cast<char>(b));
    EXPECT_EQ(DecodeListField(UrlEncodeField(plain)), plain) << "byte " << b;
    EXPECT_EQ(DecodeListField(UrlEncodeField(plain, 1)), plain) << "byte " << b;
  }
}

TEST(FieldCodingTest, TheCodePageTableAgreesBothWays) {
  for (int b = 0; b <= 0xFF; ++b) {
    // Fails if two bytes share a code point, or if an undefined byte's own number also appears in
    // the table, because the search returns the first match.
    EXPECT_EQ(Cp1255FromCodePoint(Cp1255ToCodePoint(static_cast<uint8_t>(b))), b);
  }
  EXPECT_EQ(Cp1255ToCodePoint(0xE0), 0x05D0u);
  EXPECT_EQ(Cp1255FromCodePoint(0x00E9), -1);
}

}  // namespace
}  // namespace massnotify
