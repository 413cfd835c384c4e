/*
 * Checks the request reader from the raw text up: what the parser refuses, how members are found,
 * how texts are converted and what ends up as the pending event identifier. Most tests build a
 * small JSON text, parse it and compare the lookups with values worked out by hand. The last one
 * checks the memory bound with a text built for the purpose.
 */
#include "station/api/request_json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "station/api/api_state.h"

namespace {

TEST(RequestJson, RefusesWhatIsNotOneJsonValue) {
  // Covers an empty text, values broken off early, a member without a value, and text after a
  // complete value.
  const char* cases[] = {"", "{", "{\"a\":}", "[1,2", "{\"a\":\"b\"} x", "nul"};
  for (const char* text : cases) {
    RequestJson json(text, std::strlen(text));
    EXPECT_FALSE(json.ok()) << text;
    EXPECT_FALSE(json.error().empty()) << text;
  }
  // A null text is refused before the parser is called.
  RequestJson none(nullptr, 0);
  EXPECT_FALSE(none.ok());
  const std::string array = "[\"a\"]";
  // An array is valid JSON, so ok() holds while RootObject gives null.
  RequestJson notObject(array.data(), array.size());
  EXPECT_TRUE(notObject.ok());
  EXPECT_EQ(notObject.RootObject(), nullptr);
}

TEST(RequestJson, ReadsOnlyTheGivenLength) {
  const std::string text = "{\"a\":\"1\"}{{{{";
  // The first 9 bytes are exactly {"a":"1"}; reading one byte further would meet a brace and fail.
  RequestJson json(text.data(), 9);
  ASSERT_NE(json.RootObject(), nullptr);
  EXPECT_EQ(StringMember(json.root(), "a"), "1");
}

TEST(RequestJson, KeepsOrderAndDuplicatesAndTakesTheFirst) {
  const std::string text = R"({"b":"1","a":"2","b":"3","n":5,"o":{"x":"y"},"l":["p",{"rtu":"7"},{"zone":"8"},{"rtu":9}]})";
  RequestJson json(text.data(), text.size());
  const json_value* root = json.RootObject();
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->u.object.length, 6u);
  // Index 2 is the second "b", with the value 3: it stays in the tree although the lookup below
  // finds the first.
  EXPECT_EQ(std::string(root->u.object.values[2].name), "b");
  EXPECT_EQ(StringMember(root, "b"), "1");
  EXPECT_EQ(StringMember(root, "B"), std::nullopt);  // names compared exactly
  EXPECT_EQ(StringMember(root, "n"), std::nullopt);  // not a string: absent
  EXPECT_EQ(ArrayMember(root, "o"), nullptr);
  ASSERT_NE(ObjectMember(root, "o"), nullptr);
  EXPECT_EQ(StringMember(ObjectMember(root, "o"), "x"), "y");
  const json_value* list = ArrayMember(root, "l");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->u.array.length, 4u);
  EXPECT_EQ(ElementText(list->u.array.values[0], "rtu"), "p");
  EXPECT_EQ(ElementText(list->u.array.values[1], "rtu"), "7");
  // Nothing for this element because its first member is "zone", and nothing for the next because
  // its "rtu" is a number.
  EXPECT_EQ(ElementText(list->u.array.values[2], "rtu"), std::nullopt);
  EXPECT_EQ(ElementText(list->u.array.values[3], "rtu"), std::nullopt);
  EXPECT_EQ(FindMember(nullptr, "a"), nullptr);
}

TEST(RequestJson, WidensUtf8AsUtf8AndElseAsWindows1252) {
  struct Case {
    std::string bytes;
    std::u16string wide;
    std::string ansi;
  };
  // Each row gives the bytes, the widened text and the 8-bit text. The euro sign shows both ways
  // in: E2 82 AC is valid UTF-8 and narrows to 80, while a lone 80 cannot begin a UTF-8 sequence
  // and is read as Windows-1252. The emoji has no place in the code page and becomes "?".
  const Case cases[] = {
      {"plain", u"plain", "plain"},
      {"caf\xC3\xA9", u"caf\u00E9", "caf\xE9"},
      {"caf\xE9", u"caf\u00E9", "caf\xE9"},         // a lone Windows-1252 byte
      {"\x80 \x93q\x94", u"\u20AC \u201Cq\u201D", "\x80 \x93q\x94"},
      {"\xE2\x82\xAC", u"\u20AC", "\x80"},          // the euro sign in UTF-8
      {"\xED\xA0\x80", u"\u00ED\u00A0\u20AC", "\xED\xA0\x80"},  // an encoded surrogate is not UTF-8
      {"\xC0\xAF", u"\u00C0\u00AF", "\xC0\xAF"},    // overlong
      {"\xF0\x9F\x98\x80", u"\U0001F600", "?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WidenRequestText(c.bytes), c.wide) << c.bytes;
    EXPECT_EQ(RequestTextToAnsi(c.bytes), c.ansi) << c.bytes;
  }
  // Escapes arrive decoded as UTF-8.
  const std::string text = R"({"t":"\u00e9\"\n"})";
  RequestJson json(text.data(), text.size());
  EXPECT_EQ(WidenRequestText(*StringMember(json.root(), "t")), u"\u00E9\"\n");
}

TEST(RequestJson, TakesTheEventIdIntoThePendingIdentifier) {
  InitApiModule(1);
  struct Case {
    std::string text;
    std::string id;
  };
  // The long identifier has 43 characters and is cut to 39, which drops the last digit and XYZ.
  // The number and the missing member both give an empty identifier.
  const Case cases[] = {
      {R"({"eventID":"abc-1"})", "abc-1"},
      {R"({"eventID":5})", ""},
      {R"({"other":"x"})", ""},
      {R"({"eventID":"0123456789012345678901234567890123456789XYZ"})", "012345678901234567890123456789012345678"},
      {"{\"eventID\":\"caf\xC3\xA9\"}", "caf\xE9"},
      {R"({"eventID":"ab\u0000cd"})", "ab"},
  };
  for (const Case& c : cases) {
    // An old value shows that a request without a usable eventID clears the pending one.
    SetPendingEventId("old");
    RequestJson json(c.text.data(), c.text.size());
    ASSERT_TRUE(json.ok()) << c.text;
    EXPECT_EQ(TakeEventId(json.root()), c.id) << c.text;
    EXPECT_EQ(PendingEventId(), c.id) << c.text;
  }
}

TEST(RequestJson, RefusesARequestOverItsMemoryBound) {
  // Deep nesting costs the parser far more than its bytes.
  const std::string text = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  // A million nested arrays leave about 33 bytes for each under the 32 MB bound, less than the
  // parser needs.
  RequestJson json(text.data(), text.size());
  EXPECT_FALSE(json.ok());
  // Leaves out the first letter so that either case of "memory" matches.
  EXPECT_NE(json.error().find("emory"), std::string::npos) << json.error();
}

}  // namespace
