#include "station/api/api_document.h"

#include <gtest/gtest.h>

#include <vector>

#include "station/core/text_helpers.h"

namespace {

TEST(ApiDocument, WritesTheSharedLineForms) {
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
  EXPECT_EQ(doc.length(), std::u16string(doc.text()).size());
}

TEST(ApiDocument, EscapesAsRfc8259) {
  EXPECT_EQ(JsonEscape(u"a\"b\\c\n\r\t\b\f\x01\x1f/\u00e9"), u"a\\\"b\\\\c\\n\\r\\t\\b\\f\\u0001\\u001f/\u00e9");
  std::vector<char16_t> buf(100, u'\0');
  ApiDocument doc(buf.data(), buf.size() * 2);
  AppendStringMember(doc, u"k\"", u"v\\", true);
  EXPECT_EQ(std::u16string(doc.view()), u"\"k\\\"\":\"v\\\\\"\r\n");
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
  EndDocument(doc);
  EXPECT_EQ(std::u16string(buf.data()), u"x\r\n}");
  // A buffer with no terminator inside counts as full.
  std::vector<char16_t> full(4, u'a');
  ApiDocument none(full.data(), 8);
  EXPECT_FALSE(none.Append(u""));
  EXPECT_EQ(full[3], u'a');
}

TEST(ApiDocument, WidensWindows1252) {
  EXPECT_EQ(WidenApiText("caf\xe9 \x80"), u"caf\u00e9 \u20ac");
  EXPECT_EQ(WidenApiText(""), u"");
}

}  // namespace
