/*
 * Checks how a function code is mapped for sending, how names and minute texts travel between the
 * settings record and the code-name rows, and when changed names are published. The plain tests
 * work on a zeroed record of their own. The last test needs the activation station: it stores a
 * name through StoreCodeNameRows, runs an activation and follows the name into the command log,
 * the system log, the alarm status and the RTU mode text. The publishing test changes process-wide
 * state, so it resets that state before it ends.
 */
#include "station/activation/function_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/text.h"
#include "station/activation/activation_test_station.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"
#include "tests/support/call_recorder.h"
#include "station/logs/system_alarm_records.h"
#include "station/core/rtu_ini.h"

namespace {

// With all bytes 0 every stored name is empty and every timing is 0, so a test sets only the codes
// it looks at.
std::unique_ptr<BaseRecord> Settings() {
  auto rec = std::make_unique<BaseRecord>();
  std::memset(rec.get(), 0, sizeof *rec);
  return rec;
}

TEST(MapFunctionCode, TimedCodesUseTheirTimingAndSpecialCodesTheirOwn) {
  auto s = Settings();
  s->functionTiming[7] = {90, 30};
  // One second here must not reach the special code 51, which is expected to last its own 5
  // seconds. Record code 61, sent as 51, is a timed code and still gets no less than 2.
  s->functionTiming[51] = {1, 0};
  struct Case {
    uint8_t code, sent;
    uint32_t duration;
    AudioMode audio;
    bool timed;
  };
  // Record codes 61 to 210 go out ten lower, as 51 to 200, because 51 to 60 are taken in the
  // record. The cases sit on the edges: 60 and 211 pass unchanged and untimed, while 61 and 210
  // are the first and last of the shifted range.
  for (const Case c : {Case{0, 0, 2, AudioMode::kNone, false}, Case{7, 7, 90, AudioMode::kNone, true},
                       Case{51, 254, 5, AudioMode::kNone, false}, Case{52, 255, 15, AudioMode::kNone, false},
                       Case{53, 253, 5, AudioMode::kNone, false}, Case{54, 54, 5, AudioMode::kAnnouncement, false},
                       Case{55, 55, 5, AudioMode::kAnnouncement, false}, Case{56, 249, 2, AudioMode::kNone, false},
                       Case{57, 57, 5, AudioMode::kAnnouncement, false}, Case{58, 58, 5, AudioMode::kLive, false},
                       Case{59, 244, 2, AudioMode::kNone, false}, Case{60, 60, 2, AudioMode::kNone, false},
                       Case{61, 51, 2, AudioMode::kNone, true}, Case{210, 200, 2, AudioMode::kNone, true},
                       Case{211, 211, 2, AudioMode::kNone, false}}) {
    const FunctionMapping m = MapFunctionCode(c.code, *s);
    EXPECT_EQ(m.code, c.sent) << int(c.code);
    EXPECT_EQ(m.duration, c.duration) << int(c.code);
    EXPECT_EQ(m.audio, c.audio) << int(c.code);
    EXPECT_EQ(m.timed, c.timed) << int(c.code);
  }
}

TEST(CodeNameRows, TheNameColumnDropsTheNumberAndEverythingFromADash) {
  auto s = Settings();
  // The name of code k is at functionNames[k - 1], but its timing is at functionTiming[k]. The
  // size passed is that of the whole field in bytes, not in characters.
  const auto set = [&](uint32_t code, std::u16string_view name) {
    platform::CopyU16(s->functionNames[code - 1], sizeof s->functionNames[code - 1], name);
  };
  set(1, u"01 Wail");
  set(2, u"02 Fire-Alert");
  set(51, u"51 -");
  set(120, u"120 Test tone");
  // 90 / 60 gives "1.50" and 30 / 60 gives "0.50" in the minute columns.
  s->functionTiming[1] = {90, 30};
  EXPECT_EQ(CodeNameRowFor(*s, 1).name, u"Wail");
  EXPECT_EQ(CodeNameRowFor(*s, 1).duration, u"1.50");
  EXPECT_EQ(CodeNameRowFor(*s, 1).interval, u"0.50");
  EXPECT_EQ(CodeNameRowFor(*s, 2).name, u"Fire");
  // Without its number the text is "-", and the cut at the dash leaves nothing.
  EXPECT_EQ(CodeNameRowFor(*s, 51).name, u"");
  EXPECT_EQ(CodeNameRowFor(*s, 120).name, u"Test tone");
  // Code 3 has no stored text, so its number must come from the code itself. Its duration of 0
  // shows as an empty column, not as "0.00".
  EXPECT_EQ(CodeNameRowFor(*s, 3).number, u"03");
  EXPECT_EQ(CodeNameRowFor(*s, 3).name, u"");
  EXPECT_EQ(CodeNameRowFor(*s, 3).duration, u"");

  EXPECT_EQ(CodeNameRowFor(*s, 2).fullName, u"Fire-Alert");  // what "Enter Code Name" opens with
  EXPECT_EQ(CodeNameRowFor(*s, 51).fullName, u"-");

  // Rows as shown keep their stored names and times; an edited row stores
  // its whole text.
  std::vector<CodeNameRow> rows;
  // Row k - 1 holds code k. None of these rows is marked edited, so storing them must not write
  // the shortened "Fire" over "Fire-Alert".
  for (uint32_t k = 1; k <= kFunctionCodes; ++k) rows.push_back(CodeNameRowFor(*s, k));
  std::array<uint8_t, kFunctionCodes> changed{};
  EXPECT_FALSE(StoreCodeNameRows(*s, rows, changed));
  EXPECT_EQ(StoredFunctionName(*s, 2), u"02 Fire-Alert");
  EXPECT_EQ(StoredFunctionName(*s, 51), u"51 -");
  EXPECT_EQ(s->functionTiming[1].durationSeconds, 90u);
  // Only fullName is changed. The row's name column still says "Fire", and the stored text below
  // shows that it is not the source.
  rows[1].fullName = u"Fire-Alert 2";
  rows[1].edited = true;
  // 1.5 minutes are the 90 seconds already stored, while the empty interval turns 30 seconds into
  // 0. The name stays "Wail", so changed[0] must remain 0: the marks follow names, not timing.
  rows[0].duration = u"1.5";
  rows[0].interval = u"";
  rows[0].edited = true;
  EXPECT_TRUE(StoreCodeNameRows(*s, rows, changed));
  EXPECT_EQ(changed[0], 0);
  EXPECT_EQ(changed[1], 1);
  EXPECT_EQ(changed[50], 0);
  EXPECT_EQ(StoredFunctionName(*s, 2), u"02 Fire-Alert 2");
  EXPECT_EQ(CodeNameColumn(u"Fire-Alert 2"), u"Fire");
  EXPECT_EQ(s->functionTiming[1].durationSeconds, 90u);
  EXPECT_EQ(s->functionTiming[1].reactivationSeconds, 0u);
  EXPECT_FALSE(StoreCodeNameRows(*s, rows, changed));  // nothing changes twice
}

TEST(CodeNameRows, TheDialogChecksTheIntervalAndTheDuration) {
  struct Case {
    const char16_t* duration;
    const char16_t* interval;
    int result;
  };
  // 0.33 minutes are 19.8 seconds and are refused although they would round to 20, so the limit
  // applies before rounding; 0.34 minutes are 20.4 and pass. An interval equal to the duration is
  // allowed.
  for (const Case c : {Case{u"5", u"0.33", 1066}, Case{u"5", u"0.34", 0}, Case{u"0", u"0", 0}, Case{u"", u"", 0},
                       Case{u"2", u"2", 0}, Case{u"1", u"2", 1067}}) {
    EXPECT_EQ(CheckCodeNameTimes(c.duration, c.interval), c.result) << platform::U16ToUtf8(c.duration);
  }
  EXPECT_EQ(MinutesTextToSeconds(u"1.5"), 90u);
  // 0.339 * 60 is 20.34, rounded down to 20. The negative text after it must give 0 rather than
  // wrap round in the unsigned result.
  EXPECT_EQ(MinutesTextToSeconds(u"0.339"), 20u);
  EXPECT_EQ(MinutesTextToSeconds(u"-3"), 0u);
}

TEST(CodeNameRows, OnlyAServerStationPublishesChangedNames) {
  SetCallRecording(true);
  const ApiPublisherTable publishers = activation_test::RecordingActivationPublishers();
  SetApiPublishers(&publishers);
  std::array<uint8_t, kFunctionCodes> changed{};
  changed[1] = 1;
  changed[50] = 1;
  // The marks are set, yet anyChanged alone decides that nothing goes out.
  PublishChangedCodeNames(changed, false);
  EXPECT_TRUE(TakeTestCalls().empty());
  IsClientStation = 1;
  PublishChangedCodeNames(changed, true);
  EXPECT_TRUE(TakeTestCalls().empty());
  IsClientStation = 0;
  PublishChangedCodeNames(changed, true);
  // Indexes 1 and 50 are reported as codes 2 and 51, both in a single call.
  EXPECT_EQ(TakeTestCalls(), (std::vector<std::string>{"PublishCodeNames(2,51)"}));
  // The table is a local of this test, so its address is withdrawn before the test returns.
  SetApiPublishers(nullptr);
  SetCallRecording(false);
}

// ---- the stored name on the road ---------------------------------------------------

class StoredNameOnTheRoad : public activation_test::ActivationStation {
 protected:
  // The text of the first system-log record of the event code.
  std::u16string LoggedText(uint8_t eventCode) {
    std::string bytes;
    if (!platform::ReadWholeFile(data_.File("alarmlog.dat"), bytes)) return u"(no log)";
    // Only whole records are read; a shorter rest at the end of the file is left out.
    for (size_t at = 0; at + kSystemLogRecordSize <= bytes.size(); at += kSystemLogRecordSize) {
      SystemLogRecord rec;
      std::memcpy(&rec, bytes.data() + at, sizeof rec);
      if (rec.eventCode == eventCode) return platform::FieldTextU16(rec.text, 50);
    }
    return u"(none)";
  }
};

// A name stored through the code-name list is what every log, notice and
// status text shows for its code: without its number, up to its first dash.
TEST_F(StoredNameOnTheRoad, CodeSevenNamedAlertLongShowsAsAlertEverywhere) {
  std::vector<CodeNameRow> rows(kFunctionCodes);
  // Index 6 is code 7. Its neighbours get other names, so a lookup that is off by one would show
  // "Wail" or "Fire" instead of "Alert".
  for (auto& [index, name] : {std::pair<size_t, const char16_t*>{5, u"Wail"}, {6, u"Alert-Long"}, {7, u"Fire"}}) {
    rows[index].fullName = name;
    rows[index].edited = true;
  }
  std::array<uint8_t, kFunctionCodes> changed{};
  ASSERT_TRUE(StoreCodeNameRows(*base_, rows, changed));
  ASSERT_EQ(StoredFunctionName(*base_, 7), u"07 Alert-Long");

  // A system alarm raised by activations of code 7 (its activation entry 6).
  auto def = std::make_unique<SystemAlarmDefinition>();
  std::memset(def.get(), 0, sizeof *def);
  def->marker = kSystemAlarmMarker;
  def->activationFlags[6] = 1;
  ASSERT_TRUE(platform::WriteFileAtomic(SystemAlarmDefinitionsPath(),
                                        std::string(reinterpret_cast<const char*>(def.get()), sizeof *def)));
  // The status starts as zeros, so the single hit counted below comes from this activation.
  ASSERT_TRUE(platform::WriteFileAtomic(SystemAlarmStatusPath(), std::string(kSystemAlarmStatusSize, '\0')));
  CountSystemAlarms();
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));

  StartTimers();
  Activate(Record(7, kDestinationRtu, 5));
  Run(100);

  ASSERT_FALSE(SentLines().empty());
  EXPECT_EQ(SentLines().front(), u"Alert 5 Sent");  // the command log
  EXPECT_EQ(LoggedText(16), u"Activation, Alert");  // event 16
  auto status = std::make_unique<SystemAlarmStatus>();
  ASSERT_TRUE(ReadAlarmRecord(SystemAlarmStatusPath(), 0, status.get(), kSystemAlarmStatusSize));
  EXPECT_EQ(status->activationHits[6], 1);
  char16_t faults[256] = {};
  const uint32_t none[2] = {0, 0};
  FormatFaultList(*status, none, faults, sizeof faults);
  EXPECT_EQ(std::u16string(faults), u"Activation Alert");  // the alarm's notices

  // An RTU that reports code 7 running (its function byte 6).
  RtuRecord rec = FreshRecord(5);
  rec.runningFunction = 6;
  char16_t mode[256] = {}, english[256] = {};
  GetRtuModeText(5, rec, mode, sizeof mode, english);
  EXPECT_EQ(std::u16string(mode), u"Alert");
  EXPECT_EQ(std::u16string(english), u"Alert");
}

}  // namespace
