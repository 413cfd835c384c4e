/*
 * Checks the text that the document helpers produce, down to each comma and line end, and what
 * happens when the buffer runs out. The expected lines are put together from separately escaped
 * pieces, and the escaping itself is compared with a plain reference version kept here. The size
 * limit is compared with SafeWcsCat, whose rule the document follows.
 */
#include "station/api/api_document.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "station/core/text_helpers.h"

namespace {

TEST(ApiDocument, WritesTheSharedLineForms) {
  // Zero filled, so the terminator is at the start and the document begins empty. The constructor
  // takes bytes, hence the size times two.
  std::vector<char16_t> buf(1000, u'\0');
  ApiDocument doc(buf.data(), buf.size() * 2);
  OpenObject(doc);
  AppendStringMember(doc, u"request", u"get ping");
  OpenObjectMember(doc, u"status");
  AppendIntMember(doc, u"n", -5);
  OpenArrayMember(doc, u"rtu");
  CloseArray(doc);  // empty: nothing stripped
  OpenArrayMember(doc, u"ids");
  AppendStringElement(doc, u"17");
  AppendStringElement(doc, u"300");
  CloseArray(doc);
  AppendBareMember(doc, u"ok", u"true");
  CloseObject(doc);
  EndDocument(doc);
  EXPECT_EQ(std::u16string(doc.view()),
            u"{\r\n\"request\":\"get ping\",\r\n\"status\":{\r\n\"n\":-5,\r\n\"rtu\":[\r\n],\r\n\"ids\":[\r\n"
            u"\"17\",\r\n\"300\"\r\n],\r\n\"ok\":true\r\n}\r\n}");
  EXPECT_FALSE(doc.refused());
  // The kept length must equal the length found by scanning for the terminator.
  EXPECT_EQ(doc.length(), std::u16string(doc.text()).size());
}

TEST(ApiDocument, EscapesAsRfc8259) {
  EXPECT_EQ(JsonEscape(u"a\"b\\c\n\r\t\b\f\x01\x1f/\u00e9"), u"a\\\"b\\\\c\\n\\r\\t\\b\\f\\u0001\\u001f/\u00e9");
  std::vector<char16_t> buf(100, u'\0');
  ApiDocument doc(buf.data(), buf.size() * 2);
  AppendStringMember(doc, u"k\"", u"v\\", true);
  EXPECT_EQ(std::u16string(doc.view()), u"\"k\\\"\":\"v\\\\\"\r\n");
}

// The escape unit by unit, as the station wrote it before it copied a text's
// plain start in one piece: JsonEscape must give the same for every text.
std::u16string EscapedUnitByUnit(std::u16string_view text) {
  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'"' || c == u'\\') {
      out += u'\\';
      out += c;
    } else if (c == u'\b' || c == u'\f' || c == u'\n' || c == u'\r' || c == u'\t') {
      out += u'\\';
      out += c == u'\b' ? u'b' : c == u'\f' ? u'f' : c == u'\n' ? u'n' : c == u'\r' ? u'r' : u't';
    } else if (c < 0x20 || c == 0x7F) {
      // Only units below 0x80 get here, so two hex digits are enough: 0x1f gives 1 and f.
      out += u"\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out += c;
      // Takes the second half along with the first; otherwise the next round would see it as a
      // lone half.
      out += text[++i];
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate half without its partner is replaced by U+FFFD.
      out += u'\xFFFD';
    } else {
      out += c;
    }
  }
  return out;
}

TEST(ApiDocument, EscapesEveryUnitWhereverItStands) {
  // Every unit alone, after a plain start, after the first half of a
  // surrogate pair and before the second.
  for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const char16_t c = static_cast<char16_t>(unit);
    // The D83D in front completes a pair when the unit is a second half, and the DE00 behind does
    // so when it is a first half. With three starts and two ends, each of the 65536 units is tried
    // in six settings.
    for (const char16_t* before : {u"", u"a\u00e9", u"\xD83D"}) {
      // The literal is split so that c is not read as a further hex digit.
      for (const char16_t* after : {u"", u"\xDE00" u"c"}) {
        const std::u16string text = std::u16string(before) + c + after;
        ASSERT_EQ(JsonEscape(text), EscapedUnitByUnit(text)) << unit;
      }
    }
  }
  for (const char16_t* text : {u"", u"plain text", u"\xD83D", u"a\xD83D\xDE00" u"b\xDE00\xD83D", u"tab\tend\""}) {
    EXPECT_EQ(JsonEscape(text), EscapedUnitByUnit(text));
  }
}

// Runs each writer with every pair of texts, empty, plain, escaped and with a lone surrogate half,
// with and without the closing comma.
TEST(ApiDocument, WritesEveryLineAsItsEscapedPieces) {
  const char16_t* const texts[] = {u"", u"k", u"longer plain name", u"q\"b\\\n\x01\x7f", u"\xD83D\xDE00\xDE00"};
  for (const char16_t* k : texts) {
    for (const char16_t* v : texts) {
      const std::u16string key = JsonEscape(k), value = JsonEscape(v);
      for (const bool last : {false, true}) {
        const std::u16string end = last ? u"\r\n" : u",\r\n";
        const struct {
          // One signature for all writers lets a single loop call them; the lambdas ignore the
          // arguments their writer doesn't have.
          bool (*write)(ApiDocument&, std::u16string_view, std::u16string_view, bool);
          std::u16string line;
        } cases[] = {
            {[](ApiDocument& d, std::u16string_view a, std::u16string_view b, bool l) { return AppendStringMember(d, a, b, l); },
             u"\"" + key + u"\":\"" + value + u"\"" + end},
            {[](ApiDocument& d, std::u16string_view a, std::u16string_view b, bool l) { return AppendBareMember(d, a, b, l); },
             u"\"" + key + u"\":" + v + end},
            {[](ApiDocument& d, std::u16string_view a, std::u16string_view, bool l) { return AppendIntMember(d, a, -42, l); },
             u"\"" + key + u"\":-42" + end},
            {[](ApiDocument& d, std::u16string_view, std::u16string_view b, bool) { return AppendStringElement(d, b); },
             u"\"" + value + u"\",\r\n"},
            {[](ApiDocument& d, std::u16string_view a, std::u16string_view, bool) { return OpenObjectMember(d, a); },
             u"\"" + key + u"\":{\r\n"},
            {[](ApiDocument& d, std::u16string_view a, std::u16string_view, bool) { return OpenArrayMember(d, a); },
             u"\"" + key + u"\":[\r\n"},
        };
        for (const auto& c : cases) {
          std::vector<char16_t> buf(200, u'\0');
          ApiDocument doc(buf.data(), buf.size() * 2);
          EXPECT_TRUE(c.write(doc, k, v, last));
          EXPECT_EQ(std::u16string(doc.view()), c.line);
          // A line that does not fit whole is refused whole.
          std::vector<char16_t> small(c.line.size() + 1, u'\0');
          // The buffer has exactly the line's units plus one for the terminator. That is still
          // refused, because the bound asks for one unit more.
          ApiDocument tight(small.data(), small.size() * 2);
          EXPECT_FALSE(c.write(tight, k, v, last));
          EXPECT_TRUE(tight.view().empty());
        }
      }
    }
  }
}

TEST(ApiDocument, RefusesAsSafeWcsCatAndRemembersIt) {
  // Same bound as SafeWcsCat: text plus terminator must use fewer bytes than the buffer.
  for (size_t units : {4u, 5u, 6u}) {
    std::vector<char16_t> a(units, u'\0'), b(units, u'\0');
    ApiDocument doc(a.data(), units * 2);
    const bool ok = doc.Append(u"abcd");
    EXPECT_EQ(ok, SafeWcsCat(b.data(), u"abcd", units * 2) == 1) << units;
    EXPECT_EQ(std::u16string(a.data()), std::u16string(b.data())) << units;
    EXPECT_EQ(doc.refused(), !ok);
  }
  std::vector<char16_t> buf(8, u'\0');
  ApiDocument doc(buf.data(), 16);
  EXPECT_TRUE(doc.Append(u"ab"));
  // Two units plus six and the terminator would be 18 bytes in a buffer of 16. The text stays
  // "ab", and one more unit still fits afterwards.
  EXPECT_FALSE(doc.Append(u"cdefgh"));
  EXPECT_TRUE(doc.Append(u"c"));  // later appends that fit still go in
  EXPECT_TRUE(doc.refused());
  EXPECT_EQ(std::u16string(doc.view()), u"abc");
  doc.Clear();
  EXPECT_FALSE(doc.refused());
  EXPECT_EQ(buf[0], 0);
}

TEST(ApiDocument, AppendsBehindWhatTheBufferHolds) {
  std::vector<char16_t> buf(64, u'\0');
  std::u16string start = u"x,\r\n";
  start.copy(buf.data(), start.size());
  ApiDocument doc(buf.data(), buf.size() * 2);
  EXPECT_EQ(doc.length(), 4u);
  // The document found the four units already there, so the comma it strips is one it did not
  // write itself.
  EndDocument(doc);
  EXPECT_EQ(std::u16string(buf.data()), u"x\r\n}");
  // A buffer with no terminator inside counts as full.
  std::vector<char16_t> full(4, u'a');
  ApiDocument none(full.data(), 8);
  // Even an empty text is refused, since a terminator would have to overwrite the last unit.
  EXPECT_FALSE(none.Append(u""));
  EXPECT_EQ(full[3], u'a');
}

TEST(ApiDocument, WidensWindows1252) {
  // Byte 0x80 is the euro sign in Windows-1252, which tells this conversion apart from plain
  // widening of each byte.
  EXPECT_EQ(WidenApiText("caf\xe9 \x80"), u"caf\u00e9 \u20ac");
  EXPECT_EQ(WidenApiText(""), u"");
}

}  // namespace
