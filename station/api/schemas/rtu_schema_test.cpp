/*
 * Tests the RTU schema document both as text and by use. One helper writes the document into a
 * zero-filled buffer; the fixture turns it into UTF-8, checks it strictly, parses it and hands the
 * tree to tests that pin line counts, key order, enumerations and types. The writer tests then
 * check appending, the roll-back of a document that does not fit, and what a Python checker says
 * about sample replies. The lookup helpers return pointers into the parsed tree, so these stay
 * valid only while the fixture's root lives.
 */
#include "station/api/schemas/rtu_schema.h"

#include <gtest/gtest.h>
#include <json-parser/json.h>

#include <algorithm>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "station/api/api_document.h"
#include "station/api/schemas/schemas.h"
#include "tests/support/strict_json.h"
#include "tests/support/temp_folder.h"

namespace {

// Runs the writer on an empty buffer and returns what it appended.
std::u16string RtuSchemaText() {
  // The size constant is in bytes and a char16_t takes two, hence the half. The zero fill matters:
  // the writer appends behind the text the buffer holds, and all zeros read as an empty text.
  std::vector<char16_t> buffer(kApiDocumentBytes / 2, 0);
  AppendRtuSchema(buffer.data());
  return std::u16string(buffer.data());
}

std::string Utf8(const std::u16string& text) { return platform::U16ToUtf8(text); }

// Counts matches that do not overlap, since each search resumes behind the last match. The
// searched text must not be empty: an empty match would never move the position forward and the
// loop would not end.
size_t Count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Frees the whole parsed tree through its root. The values inside belong to that root and must not
// be freed one by one.
struct JsonFree {
  void operator()(json_value* v) const { json_value_free(v); }
};
using Json = std::unique_ptr<json_value, JsonFree>;

// Gives null for a null or non-object argument as well as for an unknown name, so that lookups can
// be nested without a check at each level. A missing level anywhere in the chain comes out as null
// at the end.
const json_value* Member(const json_value* object, std::string_view name) {
  if (object == nullptr || object->type != json_object) return nullptr;
  for (unsigned i = 0; i < object->u.object.length; ++i) {
    if (name == object->u.object.values[i].name) return object->u.object.values[i].value;
  }
  return nullptr;
}

// The keys keep the order of the document, which the order tests rely on. A missing object gives
// an empty list, so a comparison fails with a readable message instead of a crash.
std::vector<std::string> Keys(const json_value* object) {
  std::vector<std::string> keys;
  if (object == nullptr || object->type != json_object) return keys;
  for (unsigned i = 0; i < object->u.object.length; ++i) keys.emplace_back(object->u.object.values[i].name);
  return keys;
}

// Every "type" value under v, with the key of the property it types.
void CollectTypes(const json_value* v, std::string_view key, std::vector<std::pair<std::string, std::string>>* out) {
  // Arrays stop the walk here too, so the alternatives inside a "oneOf" are not visited. For
  // "changed":{"type":"boolean"} the recursion passes "changed" down as the key and records the
  // pair changed, boolean.
  if (v == nullptr || v->type != json_object) return;
  for (unsigned i = 0; i < v->u.object.length; ++i) {
    const auto& m = v->u.object.values[i];
    // The string check tells the keyword from a property that happens to be named "type": the
    // latter's value is an object and is walked like any other.
    if (std::string_view(m.name) == "type" && m.value->type == json_string) {
      out->emplace_back(std::string(key), m.value->u.string.ptr);
    } else {
      CollectTypes(m.value, m.name, out);
    }
  }
}

// Parses the document anew for each test. The assertions in SetUp are fatal, so a text that is not
// strict JSON fails there and the test body does not run on a null root.
class RtuSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    text_ = Utf8(RtuSchemaText());
    ASSERT_TRUE(testing_support::StrictJson::Check(text_, &topKeys_)) << text_;
    root_.reset(json_parse(text_.c_str(), text_.size()));
    ASSERT_NE(root_, nullptr);
  }
  const json_value* Items(std::string_view family) const {
    // Steps through the root's "properties", the family, its "items" and their "properties", and
    // so lands on the members one unit of that family may have.
    return Member(Member(Member(Member(root_.get(), "properties"), family), "items"), "properties");
  }
  std::string text_;
  std::vector<std::string> topKeys_;  // checked with the other documents
  Json root_;
};

TEST_F(RtuSchema, LinesOfTheTextForm) {
  // The root, title and top-level properties are checked with the other
  // documents; here the line count of the whole text form.
  EXPECT_TRUE(text_.starts_with("{\r\n\"$schema\":\"http://json-schema.org/draft-04/schema#\",\r\n"
                                "\"title\":\"rtu\",\r\n\"description\":\"rtu status\",\r\n"));
  // A change that adds or removes a line of the schema has to change this number and the one below
  // together.
  EXPECT_EQ(Count(text_, "\r\n"), 2418u);
  // Each CR LF also counts as one LF, so equal counts prove that no line ends in a bare LF.
  EXPECT_EQ(Count(text_, "\n"), 2418u);
  // Looks for a closing quote, a colon and a blank: the form has no blank between a key and its
  // value.
  EXPECT_EQ(text_.find("\": "), std::string::npos);
  // Every time is a date-time or empty: none is a bare "format" member.
  EXPECT_EQ(Count(text_, "\n\"format\":"), 0u);
  // The pattern includes the line ends and the missing comma after the last alternative, so it
  // pins the layout as well as the meaning.
  EXPECT_GT(Count(text_, "\"oneOf\":[\r\n{ \"format\":\"date-time\"},\r\n{ \"maxLength\":0}\r\n]"), 60u);
}

// Compares whole key lists, so an extra keyword, such as a description on a family, fails just as
// a missing one does.
TEST_F(RtuSchema, FamilyArraysHoldOnlyTypeAndItems) {
  for (std::string_view family : {"calvorncontroller", "dunmeric", "orvalent", "dmr800", "repeater", "base",
                                  "orvalent-nx400", "orvalent-nxbru"}) {
    const json_value* f = Member(Member(root_.get(), "properties"), family);
    EXPECT_EQ(Keys(f), (std::vector<std::string>{"type", "items"})) << family;
    EXPECT_EQ(Keys(Member(f, "items")), (std::vector<std::string>{"type", "properties"})) << family;
    const std::vector<std::string> keys = Keys(Items(family));
    const std::vector<std::string> opening = {"statusready", "iconcolor", "iconcolor_changed", "latitude",
                                              "longitude",   "rtunumber", "name",              "address"};
    // Must be fatal: the comparison below reads eight keys whatever the list holds, and would run
    // past the end of a shorter one.
    ASSERT_GE(keys.size(), opening.size()) << family;
    EXPECT_TRUE(std::equal(opening.begin(), opening.end(), keys.begin())) << family;
  }
}

// Pins the size and the final key of each family. A member added in the middle shows up in the
// count, one added at the end in both.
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
    // The size check above does not stop the test, and back() on an empty list is undefined.
    if (!keys.empty()) {
      EXPECT_EQ(keys.back(), c.last) << c.family;
    }
  }
}

// Builds the expected line from the shared table, so the table and the schema cannot drift apart
// unnoticed in names, order or spacing.
TEST_F(RtuSchema, UnitTypeEnumEightTimesWithoutBlanks) {
  std::string names = "\"enum\":[";
  for (size_t i = 0; i < schema::kRtuUnitTypes.size(); ++i) {
    if (i > 0) names += ",";
    names += "\"" + Utf8(std::u16string(schema::kRtuUnitTypes[i])) + "\"";
  }
  // No comma follows the bracket, which means that the enumeration is the last keyword of its
  // property.
  names += "]\r\n";
  // Eight is one "unittype" for each of the eight families.
  EXPECT_EQ(Count(text_, "\"description\":\"rtu unit type\",\r\n" + names), 8u);
  // C2 AE is the UTF-8 form of U+00AE; the sign must be in the text as itself and not as an
  // escape.
  EXPECT_EQ(Count(text_, "YLT Whelen\xC2\xAE Omni"), 8u);
  EXPECT_EQ(schema::kRtuUnitTypes.size(), 57u);
  EXPECT_EQ(schema::kRtuUnitTypes[9], u"YLT Whelen\u00AE Rot");
  // Every other enumeration has blanks and ends with the empty text.
  const size_t enums = Count(text_, "\"enum\":[");
  // Takes the eight unit-type lines off the total; the remaining enumerations must all allow the
  // empty text as their last value.
  EXPECT_EQ(Count(text_, ", \"\"]\r\n"), enums - 8);
}

// Checks the rule in both directions: a boolean has one of the two flag names, and a property with
// such a name is a boolean. Numbers do not occur as a type, because replies carry them as strings.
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
  // Keeps the loop from passing on a list that is empty or nearly so.
  EXPECT_GT(booleans, 8u);
}

// Key order means nothing to a JSON reader, but the text form is fixed, so it is pinned here.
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
  // This block has no "changed" member, unlike the "lastcomm" block above.
  EXPECT_EQ(Keys(Member(Member(Items("orvalent"), "lastactivation"), "properties")),
            (std::vector<std::string>{"status", "color", "time"}));
  // Searches the raw text, because the parsed tree no longer shows blanks, line ends or where
  // commas stand.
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

// Appending must not depend on what earlier calls did, and must leave the text already in the
// buffer untouched.
TEST(RtuSchemaWriter, AppendsBehindAndRepeatsItself) {
  const std::u16string once = RtuSchemaText();
  EXPECT_EQ(RtuSchemaText(), once);
  std::vector<char16_t> buffer(kApiDocumentBytes / 2, 0);
  const std::u16string before = u"already here\r\n";
  // Copies no terminator; the zeros behind the copied text serve as one.
  std::copy(before.begin(), before.end(), buffer.begin());
  AppendRtuSchema(buffer.data());
  AppendRtuSchema(buffer.data());
  EXPECT_EQ(std::u16string(buffer.data()), before + once + once);
}

TEST(RtuSchemaWriter, RefusedDocumentLeavesNoCutText) {
  // A buffer that has room for only part of the document gets none of it,
  // and no enumeration cuts a character that is not its own comma.
  std::vector<char16_t> buffer(kApiDocumentBytes / 2, 0);
  // Leaves 20,000 characters, the terminating zero included, behind the filler.
  const size_t held = kApiDocumentBytes / 2 - 20'000;
  std::fill(buffer.begin(), buffer.begin() + held, u'x');
  // Uses the variant that returns a result; the plain one drops it.
  EXPECT_FALSE(TryAppendRtuSchema(buffer.data()));
  // The roll-back puts a zero where the document began, so the length read up to the first zero is
  // the old one again.
  EXPECT_EQ(std::u16string_view(buffer.data()).size(), held);
  EXPECT_EQ(buffer[held - 1], u'x');
}

// Validates the documents against the RTU schema with the station's Python
// checker; its exit status and its sorted error lines.
std::pair<int, std::string> ValidateRtuDocuments(const std::vector<std::string>& documents) {
  testing_support::TempFolder dir;
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the checker opens it.
  std::ofstream(dir.File("rtu_schema.json"), std::ios::binary) << Utf8(RtuSchemaText());
  std::string command = "/usr/bin/python3 " OSSARY_SOURCE_DIR "/tests/e2e/json_schema_check.py " +
                        dir.File("rtu_schema.json");
  for (size_t i = 0; i < documents.size(); ++i) {
    // The number is the document's place in the list; the expected messages name the files by it,
    // so the order of the list matters.
    const std::string path = dir.File("rtu" + std::to_string(i) + ".json");
    std::ofstream(path, std::ios::binary) << documents[i];
    command += " " + path;
  }
  std::string out;
  // Error output is merged in, so a checker that fails to start explains itself in the failure
  // message.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  char chunk[512];
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  // Comes after the output is read to its end, because a child blocked on a full pipe would never
  // exit.
  const int status = pclose(pipe);
  // The raw value is a wait status, not an exit code: exit code 1 arrives as 256 on Linux. A child
  // ended by a signal gives -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Sends five documents in one run. Numbers 0 and 2 must pass; 1, 3 and 4 must give exactly the
// seven errors listed below.
TEST(RtuSchemaWriter, RtuRepliesValidateAndTheKnownDeparturesAreReported) {
  const std::string pf = R"({"status":"Pass","color":"green","time":"2026-12-15T21:04:00Z","changed":false})";
  const std::string head =
      R"("statusready":"true","iconcolor":"green","iconcolor_changed":false,"latitude":"44.9778",)"
      R"("longitude":"-93.2650","rtunumber":"12","name":"Elm Street","address":"12")";
  const std::string reply =
      R"({"status":{"message":"OK","responsecode":"","description":"","source":"get rtu","invaliddata":{"rtu":[]}},)"
      R"("varnett":{"messagetype":"rtu","version":"8.2","unitid":"1","unitname":"County EOC"},)"
      R"("calvorncontroller":[{)" + head + R"(,"unittype":"KTW 3917","rtutime":"2026-12-15T21:03:00Z",)"
      R"("timeencryption":"Disabled","lastcomm":)" + pf +
      R"(,"rectifier":{"status":"","color":"","time":"","changed":false},"intrusion":{"status":"Closed",)"
      R"("color":"green","time":"2026-12-15T21:04:00Z","changed":false},"lastactivation":)" + pf + R"(}],)"
      R"("dunmeric":[{)" + head + R"(,"unittype":"YLT Whelen\u00ae Omni","amplifiers":[{"number":"1","status":"Pass",)"
      R"("color":"green","voltage":"27.1","current":"1.2","changed":false,"bit":{"status":"Pass","color":"green",)"
      R"("resistance":"8","changed":false}}]}],)"
      R"("orvalent":[{)" + head + R"(,"unittype":"Orvalent-PA","inputs":[{"name":"Door","status":"Reset",)"
      R"("color":"blue","time":"2026-12-15T21:04:00Z","changed":false}]}],)"
      R"("dmr800":[{)" + head + R"(,"unittype":"DIV-800","satellitesignal":{"signal":"-71","time":""},)"
      R"("digitalinputs":[{"name":"Input 1","status":"Open","color":"blue","time":"2026-12-15T21:04:00Z",)"
      R"("changed":false}]}],)"
      R"("repeater":[{)" + head + R"(,"unittype":"KTW Repeater","charger":)" + pf + R"(}],)"
      R"("base":[{)" + head + R"(,"unittype":"BASE-905","timesync":)" + pf + R"(}],)"
      R"("orvalent-nx400":[{)" + head + R"(,"unittype":"LN300","isopower":)" + pf + R"(}],)"
      R"("orvalent-nxbru":[{)" + head + R"(,"unittype":"Orvalent-NXBRU","outputs":[{"name":"Relay 1",)"
      R"("status":"Closed","color":"red","time":"2026-12-15T21:04:00Z","changed":true}]}]})";
  // Makes sure the sample itself is well formed, so that a complaint about it can only concern the
  // schema.
  ASSERT_TRUE(testing_support::StrictJson::Check(reply)) << reply;
  // The departures of the replies the station sends: an out-of-service or
  // one-way icon color and a unit type outside the 57 names. A time the
  // station has not heard yet is empty, and a closed Orvalent input reads
  // "Inactive": both are valid; a time in another form is not.
  const std::string neverHeard =
      R"({"calvorncontroller":[{"rtutime":"","lastcomm":{"time":""},"localactivation":{"time":""},)"
      R"("lastfunctionbase":{"function":"","time":""},"lastfunctionrtu":{"time":""},"lastactivation":{"time":""}}],)"
      R"("dunmeric":[{"audioa":{"time":""},"audiob":{"time":""},"audiocurrent":{"time":""}}],)"
      R"("orvalent":[{"inputs":[{"status":"Inactive","time":""}],"audio":{"time":""}}],)"
      R"("dmr800":[{"analoginput":{"time":""},"digitalinputs":[{"time":""}],"satellitesignal":{"time":""}}],)"
      R"("base":[{"rtutime":"","timesync":{"time":""}}],)"
      R"("orvalent-nx400":[{"inputs":[{"status":"Inactive","time":""}],"isopower":{"time":""}}],)"
      R"("orvalent-nxbru":[{"inputs":[{"time":""}],"outputs":[{"time":""}],"lastfunctionrtu":{"time":""}}]})";
  const std::vector<std::string> documents = {
      reply,
      R"({"calvorncontroller":[{"iconcolor":"black"}],"orvalent":[{"iconcolor":"gray"}]})",
      neverHeard,
      R"({"dunmeric":[{"unittype":"YD-99"}]})",
      R"({"calvorncontroller":[{"rtutime":"15.12.2026 21:03","lastcomm":{"time":" "}}],)"
      R"("orvalent-nxbru":[{"outputs":[{"time":"2026-12-15"}]}],"orvalent":[{"inputs":[{"status":"Closed"}]}]})",
  };
  const auto [status, out] = ValidateRtuDocuments(documents);
  // One run covers good and bad documents, so the status shows failure even though two of them are
  // valid.
  EXPECT_EQ(status, 1) << out;
  EXPECT_EQ(out.find("rtu0.json"), std::string::npos) << out;
  EXPECT_EQ(out.find("rtu2.json"), std::string::npos) << out;
  const std::string colors = "is not one of ['blue', 'yellow_blink', 'green', 'green_blink', 'red', 'red_blink', "
                             "'violet', '']";
  const std::string dateTimeOrEmpty = "is not valid under any of the given schemas";
  // The bare literals are wrapped in std::string because all elements of the braced list must have
  // one type for the loop to deduce it.
  for (const std::string& line :
       {"rtu1.json: /calvorncontroller/0/iconcolor: 'black' " + colors, "rtu1.json: /orvalent/0/iconcolor: 'gray' " + colors,
        std::string("rtu3.json: /dunmeric/0/unittype: 'YD-99' is not one of ['KTW Electronic', 'KTW Single Motor', "),
        "rtu4.json: /calvorncontroller/0/lastcomm/time: ' ' " + dateTimeOrEmpty,
        "rtu4.json: /calvorncontroller/0/rtutime: '15.12.2026 21:03' " + dateTimeOrEmpty,
        "rtu4.json: /orvalent-nxbru/0/outputs/0/time: '2026-12-15' " + dateTimeOrEmpty,
        std::string("rtu4.json: /orvalent/0/inputs/0/status: 'Closed' is not one of ['Reset', 'Active', 'Inactive', '']")}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  // Two colors, one unit type and four from the last document make seven; with each found above,
  // this rules out any further error.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7) << out;
}

}  // namespace
