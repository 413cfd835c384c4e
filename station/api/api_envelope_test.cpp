/*
 * Checks the exact text of the envelope, including its CRLF line ends and the separator left after
 * a block. Each test builds into its own buffer of 4000 units. The station test also swaps the
 * global data folder and settings pointer, which it has to put back before its local record is
 * freed.
 */
#include "station/api/api_envelope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/ini.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "tests/support/temp_folder.h"

namespace {

// Returns a copy, because the view refers to the local buffer.
std::u16string Status(uint32_t code, const uint32_t* invalid, const char* eventId) {
  std::vector<char16_t> buf(4000, u'\0');
  ApiDocument doc(buf.data(), buf.size() * 2);
  EXPECT_TRUE(AppendStatusBlock(doc, code, u"get rtu", invalid, eventId));
  return std::u16string(doc.view());
}

TEST(ApiEnvelope, StatusBlockForOkErrorsAndInvalidRtus) {
  // The block ends with a comma and line break, ready for the next member, while the empty array
  // has no separator inside.
  EXPECT_EQ(Status(0, nullptr, nullptr),
            u"\"status\":{\r\n\"message\":\"OK\",\r\n\"responsecode\":\"00000\",\r\n\"eventID\":\"\",\r\n"
            u"\"description\":\"\",\r\n\"source\":\"get rtu\",\r\n\"invaliddata\":{\r\n\"rtu\":[\r\n]\r\n}\r\n},\r\n");
  // The 0 ends the list, so the 5 behind it must not show up in the reply.
  const uint32_t invalid[] = {17, 300, 0, 5};
  const std::u16string s = Status(14030, invalid, "ev-1");
  EXPECT_NE(s.find(u"\"message\":\"Error\""), std::u16string::npos);
  EXPECT_NE(s.find(u"\"responsecode\":\"14030\""), std::u16string::npos);
  EXPECT_NE(s.find(u"\"description\":\"invalid latiude or longitude value\""), std::u16string::npos);
  EXPECT_NE(s.find(u"\"eventID\":\"ev-1\""), std::u16string::npos);
  EXPECT_NE(s.find(u"\"rtu\":[\r\n\"17\",\r\n\"300\"\r\n]"), std::u16string::npos);
  EXPECT_EQ(s.find(u"\"5\""), std::u16string::npos);
  // A code without a row gives an empty text rather than a failure.
  EXPECT_EQ(ApiResponseText(11000), u"");
  EXPECT_EQ(ApiResponseText(400), u"invalid request");
}

TEST(ApiEnvelope, ErrorReplyReplacesTheDocument) {
  std::vector<char16_t> buf(4000, u'\0');
  ApiDocument doc(buf.data(), buf.size() * 2);
  // Leaves earlier content in the document, which the reply has to replace.
  doc.Append(u"partial");
  BuildErrorReply(doc, "get voice", 1001);
  const std::u16string s(doc.view());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(s.rfind(u"{\r\n\"request\":\"get voice\",\r\n\"status\":{\r\n", 0), 0u);
  EXPECT_NE(s.find(u"\"source\":\"Varnett: REST API\""), std::u16string::npos);
  // The last four characters close the status block and the root; the separator after the block
  // must be gone.
  EXPECT_EQ(s.substr(s.size() - 4), u"}\r\n}");
  EXPECT_FALSE(doc.refused());
}

TEST(ApiEnvelope, StationBlockFromSettingsAndVarnettIni) {
  testing_support::TempFolder data;
  DataFolder = data.path();
  auto base = std::make_unique<BaseRecord>();
  std::memcpy(base->ownStationNumberText, "901", 4);
  // 13 bytes are the 12 characters and the terminator; the quotes make the expected text prove the
  // escaping.
  std::memcpy(base->stationName, "North \"Hill\"", 13);
  BaseRecord* previous = ActiveSettings;
  ActiveSettings = base.get();
  platform::WriteIniString("rest", "ossaryid", "abc", MainIniPath());
  std::vector<char16_t> buf(4000, u'\0');
  ApiDocument doc(buf.data(), buf.size() * 2);
  EXPECT_TRUE(AppendStationBlock(doc, u""));
  // Only ossaryid was written to the ini file, so the version shows its default and the
  // coordinates are empty. The empty message type leaves its member out.
  EXPECT_EQ(std::u16string(doc.view()),
            u"\"varnett\":{\r\n\"version\":\"0.0.0.0\",\r\n\"unitid\":\"901\",\r\n\"unitname\":\"North \\\"Hill\\\"\",\r\n"
            u"\"ossaryid\":\"abc\",\r\n\"latitude\":\"\",\r\n\"longitude\":\"\"\r\n},\r\n");
  doc.Clear();
  AppendStationBlock(doc, u"rtustatus");
  EXPECT_EQ(std::u16string(doc.view()).rfind(u"\"varnett\":{\r\n\"messagetype\":\"rtustatus\",\r\n", 0), 0u);
  // Must run before base goes out of scope, or the global would point to a freed record.
  ActiveSettings = previous;
  DataFolder.clear();
}

}  // namespace
