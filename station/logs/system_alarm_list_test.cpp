/*
 * Checks the rows and resets of the alarm window against real record files. InstallThree gives
 * three alarms of which only the middle one is active, so a test can tell the active alarm's rows
 * and notices from those of its inactive neighbours.
 */
#include "station/logs/system_alarm_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "station/logs/system_alarm_test_fixture.h"

using ::testing::HasSubstr;

namespace {

class SystemAlarmListTest : public SystemAlarmTest {
 protected:
  // Three alarms; the second raised by power faults at RTUs 5 and 12.
  void InstallThree(uint32_t secondOptions = 0) {
    a_ = Definition(u"North");
    b_ = Definition(u"Flood");
    c_ = Definition(u"South");
    Select(*b_, {5, 12, 30});
    b_->faultMask = kFaultPower;
    b_->options = secondOptions;
    Install({a_.get(), b_.get(), c_.get()});
    auto s = State(1);
    // The state is written directly instead of being raised by an event, so the test decides
    // exactly which sites are in fault.
    s->stateFlags = kStateActive;
    // RTU 30 is selected too but left without a fault, so it must not appear among the sites.
    for (uint32_t n : {5, 12}) {
      s->rtuEntries[n - 1].faults = kFaultPower;
      s->rtuEntries[n - 1].entryFlags = kEntryCounts | kEntryInFault;
    }
    SetState(1, *s);
  }
  std::unique_ptr<SystemAlarmDefinition> a_, b_, c_;
};

TEST_F(SystemAlarmListTest, RowsShowEachAlarmWithItsSitesFaultsAndColour) {
  // RTU 12 is shown by its mapped number 112, while RTU 5 has no mapping and appears as its own
  // number in three digits, 005.
  WriteMapping({{12, "112"}});
  InstallThree();
  std::vector<SystemAlarmRow> rows;
  ASSERT_TRUE(ReadSystemAlarmRows(rows));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].number, u"01");
  EXPECT_EQ(rows[1].number, u"02");
  EXPECT_EQ(rows[1].name, u"Flood");
  EXPECT_EQ(rows[1].sites, u"005,112");
  EXPECT_EQ(rows[1].faults, u"Power");
  EXPECT_EQ(rows[1].colours, kAlarmRowActive);
  EXPECT_EQ(rows[0].colours, kAlarmRowNormal);
  EXPECT_EQ(rows[2].name, u"South");
  EXPECT_TRUE(rows[2].sites.empty());
}

TEST_F(SystemAlarmListTest, TheAudibleAlarmStopsOnlyWhenNoActiveAlarmIsAudible) {
  struct Case {
    const char* what;
    uint32_t options;
    uint8_t after;
  };
  const Case cases[] = {{"active and audible", kOptionAudible, 1}, {"active, not audible", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Installing again in each round puts the second alarm's options for this case into the file.
    InstallThree(c.options);
    SystemAlarmAudible = 1;
    std::vector<SystemAlarmRow> rows;
    ASSERT_TRUE(ReadSystemAlarmRows(rows));
    EXPECT_EQ(SystemAlarmAudible.load(), c.after);
  }
  // No definitions: an empty list, and the sound stops.
  Install({});
  SystemAlarmAudible = 1;
  std::vector<SystemAlarmRow> rows;
  ASSERT_TRUE(ReadSystemAlarmRows(rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(SystemAlarmAudible.load(), 0);
}

TEST_F(SystemAlarmListTest, AStateThatCannotBeReadShowsInactiveAndAMissingFileShowsNothing) {
  InstallThree();
  // The cut leaves the first state whole, ten bytes of the second and nothing of the third. The
  // definitions stay readable, so all three rows must still appear.
  ASSERT_TRUE(platform::CutFile(SystemAlarmStatusPath(), kSystemAlarmStatusSize + 10));
  std::vector<SystemAlarmRow> rows;
  ASSERT_TRUE(ReadSystemAlarmRows(rows));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].colours, kAlarmRowNormal);
  EXPECT_TRUE(rows[1].sites.empty());

  std::remove(SystemAlarmStatusPath().c_str());
  EXPECT_FALSE(ReadSystemAlarmRows(rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_THAT(ErrorLog(), HasSubstr("File error"));
}

TEST_F(SystemAlarmListTest, ResetAllSendsResetNoticesForTheActiveAlarmOnly) {
  InstallThree();
  b_->emailFlags = 1;
  // Only the definition is overwritten, so the alarm stays active and has something to reset.
  ASSERT_TRUE(WriteAlarmRecord(SystemAlarmDefinitionsPath(), 1, b_.get(), kSystemAlarmDefinitionSize));
  platform::CopyToField(settings_->smtpServer, sizeof settings_->smtpServer, "mail.example.org");
  platform::CopyToField(settings_->emailRecipients[0], 255, "ops@example.org");
  TakeNoticeCalls();
  ResetAllSystemAlarmRows();
  // All three alarms end inactive, but the single mail and single notice below show that resetting
  // an inactive one tells nobody.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_FALSE(IsActive(i)) << i;
  const NoticeCalls calls = TakeNoticeCalls();
  ASSERT_EQ(calls.smtpRequests.size(), 1u);
  EXPECT_EQ(calls.smtpRequests[0].subject, "Flood-RESET");
  ASSERT_EQ(calls.publishes.size(), 1u);
  EXPECT_EQ(calls.publishes[0].index, 1u);
  EXPECT_EQ(calls.publishes[0].change, 5u);
}

TEST_F(SystemAlarmListTest, ResetSelectedResetsTheGivenAlarmsAndSkipsMissingOnes) {
  InstallThree();
  auto s = State(2);
  s->stateFlags = kStateActive;
  SetState(2, *s);
  // Index 2 is active and gets reset, index 7 lies above the count of 3 and is skipped, and the
  // active alarm 1 is not listed and stays.
  ResetSystemAlarmRows({2, 7});
  EXPECT_TRUE(IsActive(1));
  EXPECT_FALSE(IsActive(2));
  const NoticeCalls calls = TakeNoticeCalls();
  ASSERT_EQ(calls.publishes.size(), 1u);
  EXPECT_EQ(calls.publishes[0].index, 2u);
}

}  // namespace
