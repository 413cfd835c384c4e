/*
 * Tests the schema writers from outside, through the documents they append. One table lists each
 * document with its title and root properties, and the tests walk it to check form, member order
 * and validity. Further tests compare exact pieces of text, the effect of the selectors, and
 * appending to a buffer that is partly or almost full. The last two write the schemas and sample
 * requests or replies to a temporary folder and run a Python checker on them, so they need python3
 * and the checker script in the source tree.
 */
#include "station/api/schemas/schemas.h"

#include <gtest/gtest.h>
#include <json-parser/json.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "station/api/api_document.h"
#include "tests/support/strict_json.h"
#include "tests/support/temp_folder.h"

namespace {

using Writer = void (*)(char16_t*);

// One row of the table: a name for failure messages, the writer, and what its document must
// contain. The name is separate from the title because both "last activation" variants share one
// title.
struct Document {
  const char* name;
  Writer write;
  const char* title;
  std::vector<std::string> properties;  // the root's "properties", in order
};

// Each macro expands to a comma-separated run of strings inside a braced list. The requests need a
// head and a tail because "template" and "hotkey" stand between the two, while "activate" comes
// after the tail.
#define REPLY "status", "varnett"
#define REQUEST_HEAD "command", "schema", "accountId", "organizationId", "notificationId"
#define REQUEST_TAIL "source", "createdDate", "createdName", "postToVarnettDate", "eventID"

// Built once, on the first call, and shared by the tests. The lambdas capture nothing, so they
// convert to the plain Writer pointer while fixing the selector; a new schema needs a row here to
// be covered by the tests that walk the table.
const std::vector<Document>& Documents() {
  static const std::vector<Document> documents = {
      {"activate", AppendActivateSchema, "activate", {REQUEST_HEAD, REQUEST_TAIL, "activate"}},
      {"activatetemplate", [](char16_t* b) { AppendActivateTemplateSchema(b, 1); }, "activatetemplate",
       {REQUEST_HEAD, "template", REQUEST_TAIL}},
      {"activatehotkey", [](char16_t* b) { AppendActivateTemplateSchema(b, 0); }, "activatehotkey",
       {REQUEST_HEAD, "hotkey", REQUEST_TAIL}},
      {"system", AppendSystemSchema, "System", {REPLY, "codenames", "zonenames", "plexnote_ip"}},
      {"templates", [](char16_t* b) { AppendTemplatesSchema(b, 1); }, "templates", {REPLY, "templates"}},
      {"hotkeys", [](char16_t* b) { AppendTemplatesSchema(b, 0); }, "hotkeys", {REPLY, "hotkeys"}},
      {"voice", AppendVoiceSchema, "voice", {REPLY, "voice"}},
      {"systemlog", AppendSystemLogSchema, "systemlog", {REPLY, "systemlog"}},
      {"systemalarm", AppendSystemAlarmSchema, "systemalarm", {REPLY, "systemalarm"}},
      {"lastactivation", [](char16_t* b) { AppendLastActivationSchema(b, 0); }, "last activation",
       {REPLY, "lastactivation"}},
      {"lastactivationrtu", [](char16_t* b) { AppendLastActivationSchema(b, 1); }, "last activation",
       {REPLY, "rtudetails", "lastactivation"}},
      {"delta", AppendDeltaSchema, "delta", {REPLY, "system", "hotkeys", "systemlog", "voice", "rtu", "systemalarm"}},
      {"ping", AppendPingSchema, "ping", {REPLY}},
      {"rtu", AppendRtuSchema, "rtu", {REPLY, "calvorncontroller", "dunmeric", "orvalent", "dmr800", "repeater", "base",
                                       "orvalent-nx400", "orvalent-nxbru"}},
  };
  return documents;
}

// One writer's text on a fresh buffer of the remote API's size.
std::u16string TextOf(Writer write) {
  // Zero-filled, so the writer finds an empty string and the result ends at the first NUL behind
  // its text.
  std::vector<char16_t> buffer(kApiDocumentBytes / 2, 0);
  write(buffer.data());
  return buffer.data();
}

std::string Utf8Of(Writer write) { return platform::U16ToUtf8(TextOf(write)); }

// Returns the value of the first member with this name, or null when there is none or the value is
// not an object. The pointer belongs to the parsed tree and is valid until json_value_free.
const json_value* Member(const json_value& object, const char* key) {
  if (object.type != json_object) return nullptr;
  for (unsigned i = 0; i < object.u.object.length; ++i) {
    if (std::string(object.u.object.values[i].name) == key) return object.u.object.values[i].value;
  }
  return nullptr;
}

std::vector<std::string> KeysOf(const json_value* object) {
  std::vector<std::string> keys;
  // A null or non-object argument gives an empty list, so the result of Member can be passed
  // straight in and a missing member shows up as a failed comparison instead of a crash.
  for (unsigned i = 0; object != nullptr && object->type == json_object && i < object->u.object.length; ++i) {
    keys.emplace_back(object->u.object.values[i].name);
  }
  return keys;
}

TEST(SchemaDocuments, EachIsOneObjectWithItsRootAndProperties) {
  for (const Document& d : Documents()) {
    SCOPED_TRACE(d.name);
    const std::string text = Utf8Of(d.write);
    std::vector<std::string> keys;
    ASSERT_TRUE(testing_support::StrictJson::Check(text, &keys)) << text;
    // The same five root members in the same order for every document, whatever its properties
    // are.
    EXPECT_EQ(keys, (std::vector<std::string>{"$schema", "title", "description", "type", "properties"}));
    EXPECT_TRUE(text.starts_with("{\r\n\"$schema\":\"http://json-schema.org/draft-04/schema#\",\r\n"));
    // The root's closing brace stands on a line of its own with no comma before or after it.
    EXPECT_TRUE(text.ends_with("\r\n}\r\n"));
    EXPECT_EQ(text.find("\n "), std::string::npos);
    json_value* v = json_parse(text.data(), text.size());
    ASSERT_NE(v, nullptr);
    const json_value* title = Member(*v, "title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(std::string(title->u.string.ptr), d.title);
    // Compares the whole list, so a missing, additional or reordered property fails.
    EXPECT_EQ(KeysOf(Member(*v, "properties")), d.properties);
    json_value_free(v);
  }
}

TEST(SchemaDocuments, EdgeCasesOfTheText) {
  // Builds the expected "function" property with all 57 numbers. Numbers below 10 get a leading
  // zero and only the first has no comma before it: "01","02" and so on to "57", with no blank
  // between them.
  std::string functions = "\"function\":{\r\n\"type\":\"string\",\r\n\"description\":\"function number\",\r\n\"enum\":[";
  for (int n = 1; n <= 57; ++n) functions += (n > 1 ? ",\"" : "\"") + std::string(n < 10 ? "0" : "") + std::to_string(n) + "\"";
  functions += "]\r\n},\r\n";
  const std::string activate = Utf8Of(AppendActivateSchema);
  EXPECT_NE(activate.find(functions), std::string::npos) << activate;
  // Every other enum has a blank after each comma.
  EXPECT_NE(activate.find("\"enum\":[\"normal\", \"wide\", \"double wide\"]\r\n"), std::string::npos);
  // Each request schema names only its own way of activating; the members of the other two must be
  // absent.
  EXPECT_EQ(activate.find("\"template\""), std::string::npos);
  EXPECT_EQ(activate.find("\"hotkey\""), std::string::npos);

  const std::string hotkey = Utf8Of([](char16_t* b) { AppendActivateTemplateSchema(b, 0); });
  EXPECT_NE(hotkey.find("\"hotkey\":{\r\n\"type\":\"string\",\r\n\"description\":\"hotkey number to activate\"\r\n},"),
            std::string::npos);
  EXPECT_EQ(hotkey.find("\"template\""), std::string::npos);
  // The colon restricts the match to a member name, so the word "activate" inside a title or a
  // description does not count.
  EXPECT_EQ(hotkey.find("\"activate\":"), std::string::npos);

  const std::string voice = Utf8Of(AppendVoiceSchema);
  EXPECT_NE(voice.find("\"number\":{\r\n\"type\":\"integer\",\r\n\"description\":\"message number\"\r\n}"),
            std::string::npos);
  const std::string alarm = Utf8Of(AppendSystemAlarmSchema);
  EXPECT_NE(alarm.find("\"priority\":{\r\n\"type\":\"integer\",\r\n\"minimum\":1,\r\n\"maximum\":10,\r\n"
                       "\"description\":\"alarm priority\"\r\n},"),
            std::string::npos);
  // The items object goes straight to its "properties" without a "type" line, unlike the array
  // items of the other documents' text helpers.
  const std::string rtus = Utf8Of([](char16_t* b) { AppendLastActivationSchema(b, 1); });
  EXPECT_NE(rtus.find("\"rtus\":{\r\n\"type\":\"array\",\r\n\"items\":{\r\n\"properties\":{\r\n\"number\":"),
            std::string::npos);
  EXPECT_NE(rtus.find("\"timeofactivation\":{\r\n\"type\":\"string\",\r\n\"description\":\"time of last activation\","
                      "\r\n\"oneOf\":[\r\n{ \"format\":\"date-time\"},\r\n{ \"maxLength\":0}\r\n]\r\n},"),
            std::string::npos);
  // The spelling is the one the document serves; a corrected word fails here.
  EXPECT_NE(Utf8Of(AppendSystemLogSchema).find("\"description\":\"sytemlog\",\r\n"), std::string::npos);
}

TEST(SchemaDocuments, SelectorCountsOnlyAsZeroOrNonzero) {
  EXPECT_EQ(TextOf([](char16_t* b) { AppendActivateTemplateSchema(b, 2); }),
            TextOf([](char16_t* b) { AppendActivateTemplateSchema(b, 1); }));
  EXPECT_EQ(TextOf([](char16_t* b) { AppendTemplatesSchema(b, 2); }),
            TextOf([](char16_t* b) { AppendTemplatesSchema(b, 1); }));
  // A negative selector shows that the test is against zero and not for a positive number.
  EXPECT_EQ(TextOf([](char16_t* b) { AppendLastActivationSchema(b, -7); }),
            TextOf([](char16_t* b) { AppendLastActivationSchema(b, 1); }));
  // Without this the equalities above would also hold for a writer that ignored its selector.
  EXPECT_NE(TextOf([](char16_t* b) { AppendLastActivationSchema(b, 0); }),
            TextOf([](char16_t* b) { AppendLastActivationSchema(b, 1); }));
}

TEST(SchemaDocuments, AppendsBehindWhatTheBufferHolds) {
  const std::u16string ping = TextOf(AppendPingSchema);
  std::vector<char16_t> buffer(kApiDocumentBytes / 2, 0);
  // Copies four characters and no terminator; the zero already in the buffer ends the string.
  std::u16string_view(u"held").copy(buffer.data(), 4);
  AppendPingSchema(buffer.data());
  AppendPingSchema(buffer.data());
  // Two calls in a row give two whole documents, so a writer finds the end of the text anew each
  // time and overwrites nothing.
  EXPECT_EQ(std::u16string(buffer.data()), u"held" + ping + ping);
}

TEST(SchemaDocuments, RefusedDocumentIsNotCut) {
  std::vector<char16_t> buffer(kApiDocumentBytes / 2, 0);
  // Leaves 3000 units, room for 2999 characters and the terminator. The number is chosen between
  // two sizes: the activate document must be longer and the ping document shorter, so a large
  // change to either calls for another value.
  std::fill(buffer.begin(), buffer.end() - 3000, u'x');
  const std::u16string before(buffer.data());
  EXPECT_FALSE(TryAppendActivateSchema(buffer.data()));
  EXPECT_EQ(std::u16string(buffer.data()), before);
  // The void form drops the result but must leave the buffer just as untouched.
  AppendActivateSchema(buffer.data());
  EXPECT_EQ(std::u16string(buffer.data()), before);
  // The small ping document still fits in the same buffer.
  EXPECT_TRUE(TryAppendPingSchema(buffer.data()));
}

// Runs the Python checker on a schema and documents (or, with schema
// "--schemas", on the documents as schemas); its exit status and output.
std::pair<int, std::string> Check(const testing_support::TempFolder& dir, const std::string& schema,
                                  const std::vector<std::string>& documents) {
  // OSSARY_SOURCE_DIR has to be a string literal, since it is joined to its neighbours at compile
  // time.
  std::string command = "/usr/bin/python3 " OSSARY_SOURCE_DIR "/tests/e2e/json_schema_check.py ";
  if (schema == "--schemas") {
    command += schema;
  } else {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the checker opens it.
    std::ofstream(dir.File("schema.json"), std::ios::binary) << schema;
    command += dir.File("schema.json");
  }
  for (size_t i = 0; i < documents.size(); ++i) {
    // The numbering follows the order of the list, so that the tests can look for "doc2.json" to
    // mean the third document.
    const std::string path = dir.File("doc" + std::to_string(i) + ".json");
    std::ofstream(path, std::ios::binary) << documents[i];
    command += " " + path;
  }
  // Joins the error output to the normal output, so a checker that fails to start explains itself
  // in the test's message.
  command += " 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  char chunk[512];
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  // Waits for the checker to end. The value is a wait status, from which the exit code can be
  // taken only after a normal exit; an end by a signal gives -1, as a failed popen does.
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(SchemaDocuments, EachPassesTheDraft4MetaSchemaAndValidates) {
  testing_support::TempFolder dir;
  // Every document against the draft 4 meta-schema, in one run.
  std::vector<std::string> schemas;
  for (const Document& d : Documents()) schemas.push_back(Utf8Of(d.write));
  const auto [status, out] = Check(dir, "--schemas", schemas);
  EXPECT_EQ(status, 0) << out;
  // A schema the meta-schema refuses is reported.
  const auto [refused, refusedOut] = Check(dir, "--schemas", {"{\"type\":\"objekt\"}"});
  // Status 2 stands for a refused schema and 1 for a document that fails its schema, so a broken
  // schema cannot pass for a rejected document.
  EXPECT_EQ(refused, 2) << refusedOut;
  // The priority bounds hold; the name lists must be arrays; times are
  // date-times, or empty before the first activation.
  const auto alarm = [](const char* priority) {
    return std::string("{\"systemalarm\":[{\"priority\":") + priority + "}]}";
  };
  // Both bounds are inclusive: 1 and 10 pass, 0 and 11 do not. The checker prints one line for
  // each failure, hence two line breaks in the output.
  const auto [bounds, boundsOut] = Check(dir, Utf8Of(AppendSystemAlarmSchema),
                                         {alarm("1"), alarm("10"), alarm("0"), alarm("11")});
  EXPECT_EQ(bounds, 1);
  EXPECT_EQ(std::count(boundsOut.begin(), boundsOut.end(), '\n'), 2) << boundsOut;
  EXPECT_NE(boundsOut.find("doc2.json: /systemalarm/0/priority: 0 is less than the minimum of 1"), std::string::npos)
      << boundsOut;
  EXPECT_NE(boundsOut.find("doc3.json: /systemalarm/0/priority: 11 is greater than the maximum of 10"),
            std::string::npos)
      << boundsOut;
  const auto [codes, codesOut] = Check(dir, Utf8Of(AppendSystemSchema), {"{\"codenames\":{}}"});
  EXPECT_EQ(codes, 1);
  EXPECT_NE(codesOut.find("/codenames: {} is not of type 'array'"), std::string::npos) << codesOut;
  // The first time matches the date-time branch and the empty one the maxLength branch; the third
  // has a blank for the T and no seconds or zone, so it matches neither. The replies leave out
  // "status" and "varnett", and the single output line shows that absent members are not reported.
  const auto [times, timesOut] =
      Check(dir, Utf8Of([](char16_t* b) { AppendLastActivationSchema(b, 0); }),
            {"{\"lastactivation\":{\"timeofactivation\":\"2026-12-15T22:10:53Z\"}}",
             "{\"lastactivation\":{\"timeofactivation\":\"\"}}",
             "{\"lastactivation\":{\"timeofactivation\":\"2026-12-15 22:10\"}}"});
  EXPECT_EQ(times, 1);
  EXPECT_NE(timesOut.find("doc2.json: /lastactivation/timeofactivation: '2026-12-15 22:10' is not valid under any of "
                          "the given schemas"),
            std::string::npos)
      << timesOut;
  EXPECT_EQ(std::count(timesOut.begin(), timesOut.end(), '\n'), 1) << timesOut;
}

TEST(SchemaDocuments, ActivateRequestsAgainstTheirSchema) {
  // An ordinary request passes; what the handler takes beyond the enums
  // (functions above 57, one-digit numbers, the font "full height") does not.
  testing_support::TempFolder dir;
  // The first request is meant to pass, yet the status is 1 because the run covers all four and
  // three fail. That the first passed is seen from its file name not appearing in the output.
  const auto [status, out] = Check(
      dir, Utf8Of(AppendActivateSchema),
      {"{\"command\":\"post activate\",\"schema\":false,\"activate\":{\"function\":\"05\",\"repeat\":\"false\","
       "\"destination\":{\"individual\":[\"1\",\"12\"],\"all\":\"false\"},"
       "\"display\":{\"text\":\"EVACUATE\",\"color\":\"dim red\",\"mode\":\"roll left\",\"font\":\"double wide\","
       "\"duration\":{\"mode\":\"timed\",\"duration\":\"30\"}}}}",
       "{\"activate\":{\"function\":\"58\"}}", "{\"activate\":{\"function\":\"5\"}}",
       "{\"activate\":{\"display\":{\"font\":\"full height\"}}}"});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out.find("doc0.json"), std::string::npos) << out;
  EXPECT_NE(out.find("doc1.json: /activate/function: '58' is not one of ['01', '02', "), std::string::npos) << out;
  // The enum compares strings, so "5" is refused although "05" is in the list.
  EXPECT_NE(out.find("doc2.json: /activate/function: '5' is not one of ['01', "), std::string::npos) << out;
  EXPECT_NE(out.find("doc3.json: /activate/display/font: 'full height' is not one of ['normal', 'wide', 'double wide']"),
            std::string::npos)
      << out;
}

}  // namespace
