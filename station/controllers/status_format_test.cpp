/*
 * Checks the text, colour, family and time helpers of the status formatters, then one formatter's
 * path from registration to a log line. The plain tests run the helpers over small tables of input
 * and expected result. The time tests need the fixture's fake clock, because their results depend
 * on the local offset. The registration test logs the same record before and after the formatters
 * are registered and reads the file back from the temporary logs folder.
 */
#include "station/controllers/status_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ini.h"
#include "station/controllers/register_formatters.h"
#include "station/controllers/status_format_test_fixture.h"
#include "station/controllers/voice_siren_status.h"
#include "station/logs/csv_logs.h"

namespace {

using ::testing::HasSubstr;

TEST(StatusTextsTest, JsonEscapeAndCsvCells) {
  struct Case {
    const char16_t* in;
    const char16_t* json;
    const char16_t* csv;
  };
  // JSON escapes quotes, backslashes and control characters, 0x7f included. A CSV cell just gets a
  // space for each tab, CR or LF, since those would end the cell or the line.
  const Case cases[] = {
      {u"plain \u00e9", u"plain \u00e9", u"plain \u00e9"},
      {u"a\"b\\c", u"a\\\"b\\\\c", u"a\"b\\c"},
      {u"t\tr\rn\n", u"t\\tr\\rn\\n", u"t r n "},
      {u"\x01\x1f\x7f\b\f", u"\\u0001\\u001f\\u007f\\b\\f", u"\x01\x1f\x7f\b\f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonEscape(c.in), c.json);
    EXPECT_EQ(CsvCellText(c.in), c.csv);
    EXPECT_TRUE(testing_support::StrictJson::Check("\"" + platform::U16ToUtf8(JsonEscape(c.in)) + "\""));
  }
}

TEST(StatusTextsTest, ColoursAndWords) {
  // Each column has four bits: red (2) in column 1 gives 0x20, green (1) in column 2 gives 0x100,
  // together 0x120.
  EXPECT_EQ(ColourWord(1, kColourRed) | ColourWord(2, kColourGreen), 0x120u);
  EXPECT_EQ(ColumnColour(0x120, 2), kColourGreen);
  const char16_t* names[] = {u"black", u"green", u"red", u"blue", u"yellow", u"", u""};
  for (uint32_t c = 0; c < 7; ++c) EXPECT_EQ(std::u16string(StatusColourName(c)), names[c]) << c;
  EXPECT_EQ(StatusColourRgb(1), 0x49C806u);
  EXPECT_EQ(StatusColourRgb(5), 0xFF8C00u);
  EXPECT_EQ(StatusColourRgb(9), 0u);
  EXPECT_EQ(ResultWord("Reset").colour, kColourBlue);
  EXPECT_EQ(ResultWord("Fail").english, u"Fail");
  EXPECT_EQ(ResultWord("anything").english, u"Pass");
}

TEST(StatusTextsTest, FamilyOrder) {
  using S = StatusFormatterSlot;
  struct Case {
    const char* type;
    S window;
    // Empty when the type has no JSON family: "Mystery" falls back to the voice-siren window but
    // gets no slot here.
    std::optional<S> json;
  };
  const Case cases[] = {
      {"Orvalent-NX400", S::kNx400, S::kNx400},   {"LN300", S::kNx400, S::kNx400},
      {"Orvalent-PA", S::kOrvalent, S::kOrvalent}, {"Orvalent-NXBRU", S::kNxbru, S::kNxbru},
      {"KTW Repeater", S::kRepeater, S::kRepeater}, {"KTW 3917 24vdc", S::kController, S::kController},
      {"YLT Whelen\xAE Rot", S::kController, S::kController}, {"BASE-901", S::kBase, S::kBase},
      {"DIV-800", S::kSatelliteTerminal, S::kSatelliteTerminal}, {"YD-4", S::kVoiceSiren, S::kVoiceSiren},
      {"TQ6172S", S::kVoiceSiren, S::kVoiceSiren}, {"HAXL*408N", S::kVoiceSiren, S::kVoiceSiren},
      {"HUXL", S::kVoiceSiren, S::kVoiceSiren},    {"Mystery", S::kVoiceSiren, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatusFamilyOf(c.type), c.window) << c.type;
    EXPECT_EQ(JsonStatusFamilyOf(c.type), c.json) << c.type;
  }
}

TEST(StatusTextsTest, WrapJsonObject) {
  EXPECT_EQ(WrapJsonObject(u""), u"");
  // The comma after the last member must go for the object to be valid; the one after the brace
  // separates it from the next object.
  EXPECT_EQ(WrapJsonObject(u"\"a\":\"1\",\r\n"), u"{\r\n\"a\":\"1\"\r\n},\r\n");
}

class StatusTimesTest : public StatusFormatTest {};

TEST_F(StatusTimesTest, Forms) {
  clock_.SetLocalOffset(-5 * 3600);
  clock_.SetLocal(2026, 7, 1, 12, 0, 0);
  // Local 23:04:05 on June 30 at five hours behind UTC is 04:04:05 on July 1, so the ISO form
  // crosses into the next month.
  const StatusTime stored = StoredTime({2026, 6, 0, 30, 23, 4, 5, 0});
  EXPECT_EQ(WindowTimeText(stored), u"06/30/2026 23:04:05");
  EXPECT_EQ(IsoTimeText(stored), u"2026-07-01T04:04:05Z");
  EXPECT_FALSE(StoredTime(SYSTEMTIME{}).valid);
  EXPECT_EQ(IsoTimeText(StoredTime(SYSTEMTIME{})), u"");
  // The four bytes are minute, hour, day and month, with the year passed apart: 08:07 on June 9,
  // 2026, without seconds in the window form.
  const StatusTime stamp = StampTime({7, 8, 9, 6}, 26);
  EXPECT_EQ(WindowTimeText(stamp), u"06/09/2026 08:07");
  EXPECT_EQ(IsoTimeText(stamp), u"2026-06-09T13:07:00Z");
  const StatusTime utc = UtcTime({2026, 7, 0, 1, 3, 0, 0, 0});
  EXPECT_EQ(WindowTimeText(utc, true), u"06/30/2026 22:00:00");
  EXPECT_EQ(IsoUtcText({2026, 7, 0, 1, 3, 0, 0, 0}), u"2026-07-01T03:00:00Z");
  EXPECT_EQ(IsoUtcText({2026, 13, 0, 1, 3, 0, 0, 0}), u"");
}

class StatusRegistrationTest : public StatusFormatTest {
 protected:
  // The formatter table outlives a test, so it is emptied here; the next test can then again start
  // with nothing registered.
  void TearDown() override {
    ResetStatusFormatterTable();
    StatusFormatTest::TearDown();
  }
};

TEST_F(StatusRegistrationTest, CsvLogWritesTheVoiceSirenLine) {
  platform::WriteIniString("logging", "rtu_mode", "indefinite", platform::JoinPath(data_, "varnett.ini"));
  auto rec = Rtu(2, "YD-4");
  LogRtuStatus(*rec);  // nothing registered yet: no line
  EXPECT_FALSE(platform::FileExists(platform::JoinPath(logs_, "rtu_yd.csv")));
  RegisterStatusFormatters();
  EXPECT_EQ(RegisteredStatusFormatter(StatusFormatterSlot::kVoiceSiren), &FormatDunmericStatus);
  LogRtuStatus(*rec);
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(logs_, "rtu_yd.csv"), bytes));
  std::u16string text((bytes.size() - 2) / 2, u'\0');
  std::memcpy(text.data(), bytes.data() + 2, text.size() * 2);
  const size_t end = text.find(u"\r\n");
  ASSERT_NE(end, std::u16string::npos);
  EXPECT_EQ(Cells(text.substr(0, end)).size(), 58u);  // date and time, then the 57 columns
  EXPECT_TRUE(text.substr(0, end).starts_with(u"Date Time\tRTU Number\t"));
  // Skips the header's CR LF (end + 2) and drops the final one, hence the 4. Cells counts
  // tab-ended cells, so the last value needs its tab too.
  EXPECT_EQ(Cells(text.substr(end + 2, text.size() - end - 4)).size(), 58u);
}

}  // namespace
