/*
 * Checks the record operations on real files in the fixture's data folder: counting, appending,
 * deleting and the text of a fault list. Tests either install ready-made definitions or let the
 * code create them, then compare file sizes, SystemAlarmCount and the publish calls the fixture
 * has recorded. TakeNoticeCalls hands over the calls made since it was last asked, so each step
 * sees just its own. File sizes prove that both files stay in step, one definition and one state
 * per alarm.
 */
#include "station/logs/system_alarm_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "station/logs/system_alarm_test_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class SystemAlarmRecordsTest : public SystemAlarmTest {};

TEST_F(SystemAlarmRecordsTest, CountIsInWholeRecordsAndAtMost255) {
  CountSystemAlarms();
  EXPECT_EQ(SystemAlarmCount.load(), 0);

  // 256 copies of one definition are one record too many. The count must stop at 255 and the file
  // must shrink to 255 * 4,504 = 1,148,520 bytes.
  auto def = Definition();
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.append(reinterpret_cast<const char*>(def.get()), sizeof *def);
  ASSERT_TRUE(platform::WriteFileAtomic(SystemAlarmDefinitionsPath(), bytes));
  CountSystemAlarms();
  EXPECT_EQ(SystemAlarmCount.load(), 255);
  EXPECT_EQ(platform::FileSize(SystemAlarmDefinitionsPath()), 1148520);

  // Three whole records and 100 bytes of a fourth: the incomplete tail must not count as an alarm.
  bytes.resize(3 * kSystemAlarmDefinitionSize + 100);
  ASSERT_TRUE(platform::WriteFileAtomic(SystemAlarmDefinitionsPath(), bytes));
  CountSystemAlarms();
  EXPECT_EQ(SystemAlarmCount.load(), 3);
}

TEST_F(SystemAlarmRecordsTest, DefinitionWithoutTheMarkerCountsLikeAnyOther) {
  auto marked = Definition();
  auto unmarked = Definition();
  // The marker is the one field set differently here, so a count of 1 would mean that it decides
  // which records are alarms.
  unmarked->marker = 0;
  Install({marked.get(), unmarked.get()});
  EXPECT_EQ(SystemAlarmCount.load(), 2);
  EXPECT_THAT(ErrorLog(), Not(HasSubstr("corrupted")));
}

TEST_F(SystemAlarmRecordsTest, AppendCreatesAnEmptyAlarmInBothFiles) {
  ASSERT_TRUE(AppendSystemAlarm());
  ASSERT_TRUE(AppendSystemAlarm());
  EXPECT_EQ(SystemAlarmCount.load(), 2);
  EXPECT_EQ(platform::FileSize(SystemAlarmDefinitionsPath()), 2 * 4504);
  EXPECT_EQ(platform::FileSize(SystemAlarmStatusPath()), 2 * 6208);
  SystemAlarmDefinition def;
  // Index 1 is the second alarm, whose id must match the second publish call and differ from the
  // first.
  ASSERT_TRUE(ReadAlarmRecord(SystemAlarmDefinitionsPath(), 1, &def, sizeof def));
  EXPECT_EQ(def.marker, kSystemAlarmMarker);
  EXPECT_EQ(def.resetMinutes, 0u);
  EXPECT_EQ(def.options, 0u);
  const std::string id = platform::FieldText(def.eventId, sizeof def.eventId);
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << id;
  const NoticeCalls calls = TakeNoticeCalls();
  ASSERT_EQ(calls.publishes.size(), 2u);
  EXPECT_EQ(calls.publishes[1].index, 1u);
  EXPECT_EQ(calls.publishes[1].change, 1u);
  EXPECT_EQ(calls.publishes[1].eventId, id);
  EXPECT_NE(calls.publishes[0].eventId, id);

  // Only the counter is raised; the files still hold two records. The refusal therefore comes from
  // the count, and the unchanged size shows that nothing was appended first.
  SystemAlarmCount = 255;
  EXPECT_FALSE(AppendSystemAlarm());
  EXPECT_EQ(platform::FileSize(SystemAlarmDefinitionsPath()), 2 * 4504);
}

TEST_F(SystemAlarmRecordsTest, OnlyTheLastAlarmOrAllCanBeDeleted) {
  auto a = Definition(u"A"), b = Definition(u"B"), c = Definition(u"C");
  Install({a.get(), b.get(), c.get()});
  // Alarm 2 of 3 is not the last. Removing it would renumber alarm 3, as a record's position is
  // its alarm number.
  DeleteSystemAlarms(nullptr, 2);
  EXPECT_EQ(platform::FileSize(SystemAlarmDefinitionsPath()), 3 * 4504);
  EXPECT_TRUE(TakeNoticeCalls().publishes.empty());

  DeleteSystemAlarms(nullptr, 3);
  EXPECT_EQ(platform::FileSize(SystemAlarmDefinitionsPath()), 2 * 4504);
  EXPECT_EQ(platform::FileSize(SystemAlarmStatusPath()), 2 * 6208);
  NoticeCalls calls = TakeNoticeCalls();
  ASSERT_EQ(calls.publishes.size(), 1u);
  // The published index counts from 0, so alarm 3 is index 2. The name must still be that of the
  // deleted record, which is already gone from the file.
  EXPECT_EQ(calls.publishes[0].index, 2u);
  EXPECT_EQ(calls.publishes[0].change, 3u);
  EXPECT_EQ(calls.publishes[0].name, u"C");

  DeleteSystemAlarms(nullptr, kDeleteAllSystemAlarms);
  EXPECT_EQ(platform::FileSize(SystemAlarmDefinitionsPath()), 0);
  EXPECT_EQ(platform::FileSize(SystemAlarmStatusPath()), 0);
  calls = TakeNoticeCalls();
  // Deleting all gives one publish call with change 4 and index 0, although two alarms were left.
  ASSERT_EQ(calls.publishes.size(), 1u);
  EXPECT_EQ(calls.publishes[0].change, 4u);
  EXPECT_EQ(calls.publishes[0].index, 0u);
}

TEST_F(SystemAlarmRecordsTest, DeleteWithoutDefinitionsFileIsAFileError) {
  DeleteSystemAlarms(nullptr, 1);
  EXPECT_THAT(ErrorLog(), HasSubstr("File error"));
  EXPECT_TRUE(TakeNoticeCalls().publishes.empty());
}

TEST_F(SystemAlarmRecordsTest, FaultList) {
  auto status = std::make_unique<SystemAlarmStatus>();
  std::memset(status.get(), 0, sizeof *status);
  char16_t text[400] = {};
  uint32_t faults[2] = {kFaultPower | kFaultAmplifier, 0};
  // The result still counts the trailing comma: "Power," is 6 and "Amplifier," is 10, giving 16
  // for a text of 15 characters.
  EXPECT_EQ(FormatFaultList(*status, faults, text, sizeof text), 16u);
  EXPECT_EQ(std::u16string(text), u"Power,Amplifier");

  // The function appends to what the buffer holds, so the text is emptied before each new call.
  text[0] = 0;
  faults[0] = 0;
  EXPECT_EQ(FormatFaultList(*status, faults, text, sizeof text), 0u);
  EXPECT_EQ(std::u16string(text), u"");

  // Inputs, conditions and activations in their fixed order.
  platform::CopyU16(settings_->functionNames[3], 512, u"Siren-Alert");
  // An activation's name is cut at its first hyphen: "Siren-Alert" gives "Siren", and "--" leaves
  // nothing after "Activation ".
  platform::CopyU16(settings_->functionNames[4], 512, u"--");
  text[0] = 0;
  // Inputs 1 and 7 lie in the first word and 16 in the second, yet the three are listed together:
  // the order follows the list of names, not the bit positions.
  faults[0] = InputFaultBit(1) | InputFaultBit(7) | kFaultLastActivation | kFaultCommFail;
  faults[1] = InputFaultBit(16) | kFault2LineFault;
  status->activeConditions = kConditionWatchdog | kConditionIpServer | kConditionCancel | kConditionMasterReset;
  status->activationHits[3] = 1;
  status->activationHits[4] = 1;
  FormatFaultList(*status, faults, text, sizeof text);
  EXPECT_EQ(std::u16string(text),
            u"Comm Fail,Input 1,Input 7,Input 16,Last Activation,Line Fault,Watchdog,VarnettIP,"
            u"Activation Siren,Activation ,Activation Master Reset,Activation Cancel");
  settings_->ipServerKind = 1;
  text[0] = 0;
  FormatFaultList(*status, faults, text, sizeof text);
  EXPECT_THAT(platform::U16ToUtf8(text), HasSubstr(",Plexnote,"));

  // A full buffer takes no more names.
  char16_t small[12] = {};
  // The buffer holds 12 characters. "Power," takes 6; "Battery," or "Charger," would need 8 more,
  // so neither is added, not even in part.
  faults[0] = kFaultPower | kFaultBattery | kFaultCharger;
  faults[1] = 0;
  std::memset(status.get(), 0, sizeof *status);
  FormatFaultList(*status, faults, small, sizeof small);
  EXPECT_EQ(std::u16string(small), u"Power");
}

}  // namespace
