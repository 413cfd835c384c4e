#include "station/api/schemas/rtu_schema.h"

#include <gtest/gtest.h>
#include <json-parser/json.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "station/api/api_document.h"
#include "station/api/schemas/schemas.h"
#include "tests/support/strict_json.h"

namespace {

std::u16string RtuSchemaText() {
  std::vector<char16_t> buffer(kApiDocumentBytes / 2, 0);
  AppendRtuSchema(buffer.data());
  return std::u16string(buffer.data());
}

std::string Utf8(const std::u16string& text) { return platform::U16ToUtf8(text); }

size_t Count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

struct JsonFree {
  void operator()(json_value* v) const { json_value_free(v); }
};
using Json = std::unique_ptr<json_value, JsonFree>;

const json_value* Member(const json_value* object, std::string_view name) {
  if (object == nullptr || object->type != json_object) return nullptr;
  for (unsigned i = 0; i < object->u.object.length; ++i) {
    if (name == object->u.object.values[i].name) return object->u.object.values[i].value;
  }
  return nullptr;
}

std::vector<std::string> Keys(const json_value* object) {
  std::vector<std::string> keys;
  if (object == nullptr || object->type != json_object) return keys;
  for (unsigned i = 0; i < object->u.object.length; ++i) keys.emplace_back(object->u.object.values[i].name);
  return keys;
}

// Every "type" value under v, with the key of the property it types.
void CollectTypes(const json_value* v, std::string_view key, std::vector<std::pair<std::string, std::string>>* out) {
  if (v == nullptr || v->type != json_object) return;
  for (unsigned i = 0; i < v->u.object.length; ++i) {
    const auto& m = v->u.object.values[i];
    if (std::string_view(m.name) == "type" && m.value->type == json_string) {
      out->emplace_back(std::string(key), m.value->u.string.ptr);
    } else {
      CollectTypes(m.value, m.name, out);
    }
  }
}

class RtuSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    text_ = Utf8(RtuSchemaText());
    ASSERT_TRUE(testing_support::StrictJson::Check(text_, &topKeys_)) << text_;
    root_.reset(json_parse(text_.c_str(), text_.size()));
    ASSERT_NE(root_, nullptr);
  }
  const json_value* Items(std::string_view family) const {
    return Member(Member(Member(Member(root_.get(), "properties"), family), "items"), "properties");
  }
  std::string text_;
  std::vector<std::string> topKeys_;
  Json root_;
};

TEST_F(RtuSchema, OneObjectWithTheRootMembersAndTenProperties) {
  EXPECT_EQ(topKeys_, (std::vector<std::string>{"$schema", "title", "description", "type", "properties"}));
  EXPECT_TRUE(text_.starts_with("{\r\n\"$schema\":\"http://json-schema.org/draft-04/schema#\",\r\n"
                                "\"title\":\"rtu\",\r\n\"description\":\"rtu status\",\r\n\"type\":\"object\",\r\n"));
  EXPECT_TRUE(text_.ends_with("\r\n}\r\n}\r\n"));
  EXPECT_EQ(Keys(Member(root_.get(), "properties")),
            (std::vector<std::string>{"status", "varnett", "calvorncontroller", "dunmeric", "orvalent", "dmr800",
                                      "repeater", "base", "orvalent-nx400", "orvalent-nxbru"}));
  // Built from the rules: one line fewer per family than the count of 2,211
  // once given for it (see docs/architecture.md).
  EXPECT_EQ(Count(text_, "\r\n"), 2203u);
  EXPECT_EQ(Count(text_, "\n"), 2203u);
  EXPECT_EQ(text_.find("\n "), std::string::npos);
  EXPECT_EQ(text_.find("\": "), std::string::npos);
}

TEST_F(RtuSchema, FamilyArraysHoldOnlyTypeAndItems) {
  for (std::string_view family : {"calvorncontroller", "dunmeric", "orvalent", "dmr800", "repeater", "base",
                                  "orvalent-nx400", "orvalent-nxbru"}) {
    const json_value* f = Member(Member(root_.get(), "properties"), family);
    EXPECT_EQ(Keys(f), (std::vector<std::string>{"type", "items"})) << family;
    EXPECT_EQ(Keys(Member(f, "items")), (std::vector<std::string>{"type", "properties"})) << family;
    const std::vector<std::string> keys = Keys(Items(family));
    const std::vector<std::string> opening = {"statusready", "iconcolor", "iconcolor_changed", "latitude",
                                              "longitude",   "rtunumber", "name",              "address"};
    ASSERT_GE(keys.size(), opening.size()) << family;
    EXPECT_TRUE(std::equal(opening.begin(), opening.end(), keys.begin())) << family;
  }
}

TEST_F(RtuSchema, ItemCountsAndLastMembers) {
  struct Case {
    const char* family;
    size_t members;
    const char* last;
  };
  const Case cases[] = {
      {"calvorncontroller", 30, "lastactivation"}, {"repeater", 18, "intrusion"},
      {"dunmeric", 39, "amplifiers"},              {"orvalent", 24, "lastactivation"},
      {"orvalent-nx400", 26, "amplifiers"},        {"orvalent-nxbru", 25, "outputs"},
      {"dmr800", 25, "lastactivation"},            {"base", 12, "timesync"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> keys = Keys(Items(c.family));
    EXPECT_EQ(keys.size(), c.members) << c.family;
    if (!keys.empty()) {
      EXPECT_EQ(keys.back(), c.last) << c.family;
    }
  }
}

TEST_F(RtuSchema, UnitTypeEnumEightTimesWithoutBlanks) {
  std::string names = "\"enum\":[";
  for (size_t i = 0; i < schema::kRtuUnitTypes.size(); ++i) {
    if (i > 0) names += ",";
    names += "\"" + Utf8(std::u16string(schema::kRtuUnitTypes[i])) + "\"";
  }
  names += "]\r\n";
  EXPECT_EQ(Count(text_, "\"description\":\"rtu unit type\",\r\n" + names), 8u);
  EXPECT_EQ(Count(text_, "YLT Whelen\xC2\xAE Omni"), 8u);
  EXPECT_EQ(schema::kRtuUnitTypes.size(), 57u);
  EXPECT_EQ(schema::kRtuUnitTypes[9], u"YLT Whelen\u00AE Rot");
  // Every other enumeration has blanks and ends with the empty text.
  const size_t enums = Count(text_, "\"enum\":[");
  EXPECT_EQ(Count(text_, ", \"\"]\r\n"), enums - 8);
}

TEST_F(RtuSchema, OnlyChangedFlagsAreBoolean) {
  std::vector<std::pair<std::string, std::string>> types;
  CollectTypes(Member(root_.get(), "properties"), "", &types);
  size_t booleans = 0;
  for (const auto& [key, type] : types) {
    EXPECT_TRUE(type == "string" || type == "object" || type == "array" || type == "boolean") << key << type;
    if (type == "boolean") {
      ++booleans;
      EXPECT_TRUE(key == "changed" || key == "iconcolor_changed") << key;
    }
    if (key == "changed" || key == "iconcolor_changed") {
      EXPECT_EQ(type, "boolean") << key;
    }
  }
  EXPECT_GT(booleans, 8u);
}

TEST_F(RtuSchema, DescribedObjectsOrder) {
  // Condition and activity blocks give "description" first; "bit",
  // "analoginput" and "invaliddata" keep "type" first.
  const json_value* dunmeric = Items("dunmeric");
  EXPECT_EQ(Keys(Member(dunmeric, "lastcomm")), (std::vector<std::string>{"description", "type", "properties"}));
  EXPECT_EQ(Keys(Member(Member(dunmeric, "lastcomm"), "properties")),
            (std::vector<std::string>{"status", "color", "time", "changed"}));
  const json_value* bit =
      Member(Member(Member(Member(dunmeric, "amplifiers"), "items"), "properties"), "bit");
  EXPECT_EQ(Keys(bit), (std::vector<std::string>{"type", "description", "properties"}));
  EXPECT_EQ(Keys(Member(Items("dmr800"), "analoginput")),
            (std::vector<std::string>{"type", "description", "properties"}));
  EXPECT_EQ(Keys(Member(Items("dmr800"), "satellitesignal")), (std::vector<std::string>{"type", "properties"}));
  EXPECT_EQ(Keys(Member(Member(Items("orvalent"), "lastactivation"), "properties")),
            (std::vector<std::string>{"status", "color", "time"}));
  EXPECT_NE(text_.find("\"rectifier\":{\r\n\"description\":\"rtu rectifier status\",\r\n\"type\":\"object\",\r\n"
                       "\"properties\":{\r\n\"status\":{\r\n\"type\":\"string\",\r\n"
                       "\"enum\":[\"Pass\", \"Fail\", \"\"]\r\n},\r\n\"color\":{\r\n\"type\":\"string\",\r\n"
                       "\"enum\":[\"green\", \"red\", \"\"]\r\n},\r\n\"time\":{\r\n\"type\":\"string\",\r\n"
                       "\"oneOf\":[\r\n{ \"format\":\"date-time\"},\r\n{ \"maxLength\":0}\r\n]\r\n},\r\n"
                       "\"changed\":{\r\n\"type\":\"boolean\"\r\n}\r\n}\r\n},\r\n"),
            std::string::npos);
  EXPECT_NE(text_.find("\"invaliddata\":{\r\n\"type\":\"object\",\r\n\"description\":\"invalid rtus\",\r\n"),
            std::string::npos);
}

TEST(RtuSchemaWriter, AppendsBehindAndRepeatsItself) {
  const std::u16string once = RtuSchemaText();
  EXPECT_EQ(RtuSchemaText(), once);
  std::vector<char16_t> buffer(kApiDocumentBytes / 2, 0);
  const std::u16string before = u"already here\r\n";
  std::copy(before.begin(), before.end(), buffer.begin());
  AppendRtuSchema(buffer.data());
  AppendRtuSchema(buffer.data());
  EXPECT_EQ(std::u16string(buffer.data()), before + once + once);
}

TEST(RtuSchemaWriter, RefusedDocumentLeavesNoCutText) {
  // A buffer that has room for only part of the document gets none of it,
  // and no enumeration cuts a character that is not its own comma.
  std::vector<char16_t> buffer(kApiDocumentBytes / 2, 0);
  const size_t held = kApiDocumentBytes / 2 - 40'000;
  std::fill(buffer.begin(), buffer.begin() + held, u'x');
  EXPECT_FALSE(TryAppendRtuSchema(buffer.data()));
  EXPECT_EQ(std::u16string_view(buffer.data()).size(), held);
  EXPECT_EQ(buffer[held - 1], u'x');
}

}  // namespace
