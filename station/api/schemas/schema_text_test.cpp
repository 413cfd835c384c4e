/*
 * Checks the schema text helpers by the exact characters they write. The first test builds a
 * complete ping document and checks it as strict JSON and as text, the second runs single helpers
 * on a small document of their own, and the third shows that a document too long for its buffer
 * leaves no trace. Comparing line breaks and blanks as well as content means that a change of
 * layout fails here even when the JSON stays equivalent.
 */
#include "station/api/schemas/schema_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/support/strict_json.h"

namespace {

std::string Utf8(std::u16string_view text) { return platform::U16ToUtf8(std::u16string(text)); }

TEST(SchemaText, RootAndEnvelopeFormOneObject) {
  // kApiDocumentBytes counts bytes, hence the halving for two-byte units. The zeros make the
  // buffer an empty string to append to.
  std::vector<char16_t> buffer(kApiDocumentBytes / 2, 0);
  ASSERT_TRUE(schema::WriteSchemaDocument(buffer.data(), [](ApiDocument& doc) {
    schema::OpenRoot(doc, u"ping", u"varnett information");
    schema::AppendReplyEnvelope(doc);
    schema::CloseRoot(doc);
  }));
  const std::string text = Utf8(buffer.data());
  std::vector<std::string> keys;
  ASSERT_TRUE(testing_support::StrictJson::Check(text, &keys)) << text;
  // Only the root's own members are expected in keys, in the order written; those of nested
  // objects such as "status" are not.
  EXPECT_EQ(keys, (std::vector<std::string>{"$schema", "title", "description", "type", "properties"}));
  EXPECT_TRUE(text.starts_with("{\r\n\"$schema\":\"http://json-schema.org/draft-04/schema#\",\r\n"
                               "\"title\":\"ping\",\r\n\"description\":\"varnett information\",\r\n"
                               "\"type\":\"object\",\r\n\"properties\":{\r\n\"status\":{\r\n\"type\":\"object\",\r\n"
                               "\"properties\":{\r\n\"message\":{\r\n\"type\":\"string\",\r\n"
                               "\"description\":\"request status\",\r\n\"enum\":[\"OK\", \"Error\", \"\"]\r\n},\r\n"))
      << text;
  EXPECT_NE(text.find("\"rtu\":{\r\n\"type\":\"array\",\r\n\"items\":{\r\n\"type\":\"string\"\r\n},\r\n"
                      "\"uniqueItems\":true\r\n}\r\n"),
            std::string::npos);
  // The last property at each level has no comma behind its brace, although a property closed in
  // mid-document has one.
  EXPECT_TRUE(text.ends_with("\"longitude\":{\r\n\"type\":\"string\",\r\n"
                             "\"description\":\"varnett longitude signed decimal degrees\"\r\n}\r\n}\r\n}\r\n}\r\n}\r\n"))
      << text;
  // No line is indented and no blank stands around a colon outside the texts.
  EXPECT_EQ(text.find("\n "), std::string::npos);
  EXPECT_EQ(text.find("\": "), std::string::npos);
}

TEST(SchemaText, LinesOfTheForm) {
  struct Case {
    void (*write)(ApiDocument&);
    const char* text;
  };
  // These are fragments, so they keep the comma that a following member would need and are
  // compared as text, not parsed. The first two cases show the counted form: 1 to 3 at width 2
  // gives "01","02","03", and a last number below the first gives an empty list.
  const Case cases[] = {
      {[](ApiDocument& d) { schema::CountedEnumLine(d, 1, 3, 2); }, "\"enum\":[\"01\",\"02\",\"03\"],\r\n"},
      {[](ApiDocument& d) { schema::CountedEnumLine(d, 1, 0, 2); }, "\"enum\":[],\r\n"},
      {[](ApiDocument& d) { schema::EnumLine(d, {u"a", u"b"}, false); }, "\"enum\":[\"a\",\"b\"],\r\n"},
      {[](ApiDocument& d) { schema::TrueFalseEnum(d); }, "\"enum\":[\"true\", \"false\"],\r\n"},
      {[](ApiDocument& d) { schema::DateTimeOrEmptyOneOf(d); },
       "\"oneOf\":[\r\n{ \"format\":\"date-time\"},\r\n{ \"maxLength\":0}\r\n],\r\n"},
      {[](ApiDocument& d) {
         schema::OpenProperty(d, u"priority", u"integer");
         schema::Bound(d, u"minimum", 1);
         schema::Bound(d, u"maximum", 10);
         // The description comes last in the property, so the expected text has no comma after it.
         AppendStringMember(d, u"description", u"alarm priority");
         schema::CloseProperty(d);
       },
       "\"priority\":{\r\n\"type\":\"integer\",\r\n\"minimum\":1,\r\n\"maximum\":10,\r\n"
       "\"description\":\"alarm priority\"\r\n},\r\n"},
      {[](ApiDocument& d) { schema::ArrayProperty(d, u"zone", {}, u"string", u"zone number"); },
       "\"zone\":{\r\n\"type\":\"array\",\r\n\"items\":{\r\n\"type\":\"string\",\r\n"
       "\"description\":\"zone number\"\r\n}\r\n},\r\n"},
  };
  for (const Case& c : cases) {
    char16_t buffer[512] = {};
    // The size is passed in bytes: 512 units make 1024.
    ApiDocument doc(buffer, sizeof buffer);
    c.write(doc);
    EXPECT_FALSE(doc.refused());
    EXPECT_EQ(Utf8(doc.view()), c.text);
  }
}

TEST(SchemaText, RefusedDocumentLeavesTheBufferAsItWas) {
  // A buffer nearly full: the document does not fit, and nothing of it stays.
  std::vector<char16_t> buffer(kApiDocumentBytes / 2, 0);
  // The 200 zeros left at the end give room for 199 characters and the terminator, fewer than the
  // ping document needs.
  std::fill(buffer.begin(), buffer.end() - 200, u'x');
  const size_t before = std::char_traits<char16_t>::length(buffer.data());
  EXPECT_FALSE(schema::WriteSchemaDocument(buffer.data(), [](ApiDocument& doc) {
    schema::OpenRoot(doc, u"ping", u"varnett information");
    schema::AppendReplyEnvelope(doc);
    schema::CloseRoot(doc);
  }));
  EXPECT_EQ(std::char_traits<char16_t>::length(buffer.data()), before);
}

}  // namespace
