/*
 * Feeds events and RTU records to CheckSystemAlarms and checks what it leaves in the status file,
 * the alarm log and the notices. Each test builds definitions in memory, ties them to RTUs with
 * Select where site faults matter, and stores them with Install before the first event. Results
 * are read back by definition index through State and IsActive. RTU numbers start at 1 but table
 * entries at 0, so RTU 5 is entry 4. Notices pile up until TakeNoticeCalls drains them, so a count
 * depends on the last take.
 */
#include "station/logs/system_alarm_evaluation.h"

#include <gtest/gtest.h>

#include "platform/messages.h"
#include "station/logs/system_alarm_test_fixture.h"
#include "station/core/rtu_ini.h"

namespace {

class SystemAlarmEvaluationTest : public SystemAlarmTest {
 protected:
  // Power is the one reading the caller chooses here: "Fail" makes the unit a power fault, "Pass"
  // a good one.
  std::unique_ptr<RtuRecord> Controller(uint32_t number, const char* power) {
    auto rtu = Rtu(number, "KTW 3917");
    platform::CopyToField(rtu->powerText, sizeof rtu->powerText, power);
    return rtu;
  }
  // Taking the calls empties the recorder, so each use counts only the notices since the previous
  // take and throws the rest of them away.
  size_t Posts() { return TakeNoticeCalls().publishes.size(); }
};

// Without definitions the evaluation gives up early: it returns false and must not create a status
// file as a side effect.
TEST_F(SystemAlarmEvaluationTest, NothingToEvaluate) {
  auto rtu = Controller(5, "Fail");
  EXPECT_FALSE(CheckSystemAlarms(rtu.get(), kAlarmEventRtuStatus));
  EXPECT_FALSE(platform::FileExists(SystemAlarmStatusPath()));
}

// The threshold counts sites in fault, not fault reports, so two different RTUs are needed and
// repeats from one of them add nothing.
TEST_F(SystemAlarmEvaluationTest, SiteThresholdRaisesOnceUnlessRegenerating) {
  auto def = Definition(u"Power loss");
  def->siteThreshold = 2;
  def->faultMask = kFaultPower;
  Select(*def, {5, 9});
  Install({def.get()});
  auto five = Controller(5, "Fail"), nine = Controller(9, "Fail");

  EXPECT_TRUE(CheckSystemAlarms(five.get(), kAlarmEventRtuStatus));
  EXPECT_FALSE(IsActive(0));
  // One site of two does not raise the alarm, but its fault must be stored, or the second site's
  // status would again count only one.
  EXPECT_EQ(State(0)->rtuEntries[4].faults, kFaultPower);
  EXPECT_EQ(State(0)->rtuEntries[4].entryFlags, kEntryCounts | kEntryInFault);

  EXPECT_TRUE(CheckSystemAlarms(nine.get(), kAlarmEventRtuStatus));
  EXPECT_TRUE(IsActive(0));
  EXPECT_EQ(AlarmLogTexts(), std::vector<std::u16string>{u"System Alarm01, Power loss"});
  // This take also drains the recorder, so the Posts checks below start from zero.
  NoticeCalls calls = TakeNoticeCalls();
  ASSERT_EQ(calls.publishes.size(), 1u);
  EXPECT_EQ(calls.publishes[0].change, 5u);

  // A site still in fault on an active alarm gives neither a second log line nor a notice.
  CheckSystemAlarms(nine.get(), kAlarmEventRtuStatus);
  EXPECT_EQ(AlarmLogTexts().size(), 1u);
  EXPECT_EQ(Posts(), 0u);

  // With regenerate every status still in fault raises it again.
  def->options = kOptionRegenerate;
  // The evaluation works from the file, so a changed option has to be written there. Overwriting
  // record 0 keeps the alarm active, whereas Install would start it afresh.
  ASSERT_TRUE(WriteAlarmRecord(SystemAlarmDefinitionsPath(), 0, def.get(), sizeof *def));
  CheckSystemAlarms(nine.get(), kAlarmEventRtuStatus);
  CheckSystemAlarms(nine.get(), kAlarmEventRtuStatus);
  // One line from the first raise plus one for each of the two regenerated raises makes three,
  // while the notices since the last take are two.
  EXPECT_EQ(AlarmLogTexts().size(), 3u);
  EXPECT_EQ(Posts(), 2u);
}

// Both sites fail and raise the alarm; when RTU 5 recovers the count drops from 2 to 1, below the
// threshold, and the status itself triggers the reset.
TEST_F(SystemAlarmEvaluationTest, AutoResetWhenTheCountFallsBelowTheThreshold) {
  auto def = Definition();
  def->siteThreshold = 2;
  def->faultMask = kFaultPower;
  def->resetMinutes = kResetAuto;
  Select(*def, {5, 9});
  Install({def.get()});
  CheckSystemAlarms(Controller(5, "Fail").get(), kAlarmEventRtuStatus);
  CheckSystemAlarms(Controller(9, "Fail").get(), kAlarmEventRtuStatus);
  ASSERT_TRUE(IsActive(0));
  // An automatic reset follows the fault count and not the clock, so raising the alarm starts no
  // countdown.
  EXPECT_EQ(SystemAlarmResetCountdown[0], 0u);
  // Drops the notices of the raise, so that the one counted below is the reset's.
  TakeNoticeCalls();
  CheckSystemAlarms(Controller(5, "Pass").get(), kAlarmEventRtuStatus);
  EXPECT_FALSE(IsActive(0));
  EXPECT_EQ(Posts(), 1u);
  // The reset cleared every entry.
  EXPECT_EQ(State(0)->rtuEntries[8].entryFlags, 0);
}

TEST_F(SystemAlarmEvaluationTest, OneWayOrOutOfServiceRtusNeverCount) {
  auto def = Definition();
  def->siteThreshold = 1;
  def->faultMask = kFaultPower;
  Select(*def, {5, 6});
  Install({def.get()});
  char16_t oneWay[] = u"2";
  // This mode takes RTU 5 out of the count: its power failure below leaves not even a fault bit.
  // The size passed is in bytes and includes the terminator.
  AccessRtuConfigIni(1, 5, u"CommunicationMode", oneWay, sizeof oneWay);
  CheckSystemAlarms(Controller(5, "Fail").get(), kAlarmEventRtuStatus);
  EXPECT_FALSE(IsActive(0));
  EXPECT_EQ(State(0)->rtuEntries[4].faults, 0u);
  // An RTU the definition does not select changes nothing either.
  CheckSystemAlarms(Controller(7, "Fail").get(), kAlarmEventRtuStatus);
  EXPECT_FALSE(IsActive(0));
  // RTU 6 has no such mode and raises the alarm alone at threshold 1, which shows that the
  // definition works and that the silence before came from the mode and the selection.
  CheckSystemAlarms(Controller(6, "Fail").get(), kAlarmEventRtuStatus);
  EXPECT_TRUE(IsActive(0));
}

TEST_F(SystemAlarmEvaluationTest, PowerUpStaysCountedUntilReset) {
  auto def = Definition();
  def->siteThreshold = 2;
  // Both bits are watched so that RTU 5 can count by its power-up and RTU 9 by its power failure.
  def->faultMask = kFaultPowerUp | kFaultPower;
  Select(*def, {5, 9});
  Install({def.get()});
  auto five = Controller(5, "Pass");
  CheckSystemAlarms(five.get(), kAlarmEventPowerUp);
  // The good status must not take back the power-up. If it did, RTU 9's failure would bring the
  // count to 1 instead of the 2 needed.
  CheckSystemAlarms(five.get(), kAlarmEventRtuStatus);  // a good status later
  EXPECT_EQ(State(0)->rtuEntries[4].entryFlags & kEntryCounts, kEntryCounts);
  CheckSystemAlarms(Controller(9, "Fail").get(), kAlarmEventRtuStatus);
  EXPECT_TRUE(IsActive(0));
  // A power-up is only found on its own event.
  auto other = Definition();
  other->siteThreshold = 1;
  other->faultMask = kFaultPowerUp;
  Select(*other, {3});
  // Installing again replaces the definitions and their states, so index 0 is inactive before the
  // next event.
  Install({other.get()});
  CheckSystemAlarms(Controller(3, "Pass").get(), kAlarmEventRtuStatus);
  EXPECT_FALSE(IsActive(0));
}

// Both definitions watch the same condition and differ only in their reset, so the returning
// watchdog clears the automatic one and leaves the manual one active.
TEST_F(SystemAlarmEvaluationTest, StationConditionsRaiseAndAutoClear) {
  auto manual = Definition(u"Manual"), automatic = Definition(u"Auto");
  manual->conditionMask = kConditionWatchdog;
  automatic->conditionMask = kConditionWatchdog;
  automatic->resetMinutes = kResetAuto;
  Install({manual.get(), automatic.get()});
  EXPECT_TRUE(CheckSystemAlarms(nullptr, kAlarmEventWatchdogLost));
  EXPECT_TRUE(IsActive(0));
  EXPECT_TRUE(IsActive(1));
  EXPECT_EQ(State(0)->activeConditions, kConditionWatchdog);
  CheckSystemAlarms(nullptr, kAlarmEventWatchdogBack);
  EXPECT_TRUE(IsActive(0));
  EXPECT_FALSE(IsActive(1));
  // Another condition's events do nothing here.
  CheckSystemAlarms(nullptr, kAlarmEventIoBoardFailed);
  EXPECT_FALSE(IsActive(1));
}

TEST_F(SystemAlarmEvaluationTest, EachLinkEventUsesItsCondition) {
  struct Case {
    uint32_t lost, back, condition;
  };
  // Each row gives the event codes for loss and return and the condition bit they share; 8 and 12,
  // for example, set and clear the IP server's bit.
  const Case cases[] = {{5, 4, kConditionIoBoard},     {8, 12, kConditionIpServer}, {9, 13, kConditionNq4100},
                        {10, 14, kConditionSkyWave}, {11, 15, kConditionCellModem}};
  for (const Case& c : cases) {
    auto def = Definition();
    def->conditionMask = c.condition;
    def->resetMinutes = kResetAuto;
    // Each round installs its single definition anew, so index 0 starts without the condition of
    // the round before.
    Install({def.get()});
    CheckSystemAlarms(nullptr, c.lost);
    EXPECT_EQ(State(0)->activeConditions, c.condition) << c.lost;
    CheckSystemAlarms(nullptr, c.back);
    EXPECT_FALSE(IsActive(0)) << c.back;
  }
}

// The event carries no RTU, so although faultMask selects it, the hit is kept as a station
// condition and not in an RTU entry.
TEST_F(SystemAlarmEvaluationTest, OutOfSyncCommandsUseTheFaultBit) {
  auto def = Definition();
  def->faultMask = kFaultOutOfSync;
  Install({def.get()});
  CheckSystemAlarms(nullptr, kAlarmEventOutOfSync);
  EXPECT_EQ(State(0)->activeConditions, kConditionOutOfSync);
  EXPECT_TRUE(IsActive(0));
}

TEST_F(SystemAlarmEvaluationTest, ActivationsRaiseTheirDefinitions) {
  auto siren = Definition(u"Siren"), quiet = Definition(u"Quiet");
  // An ordinary function is selected by its code as the index into activationFlags, while the
  // quiet test is selected by a condition bit.
  siren->activationFlags[12] = 1;
  quiet->conditionMask = kConditionQuietTest;
  Install({siren.get(), quiet.get()});
  // Code 60 is selected by neither definition, so nothing may be raised.
  CheckSystemAlarms(nullptr, kAlarmEventActivation, 60);
  EXPECT_FALSE(IsActive(0));
  EXPECT_FALSE(IsActive(1));
  CheckSystemAlarms(nullptr, kAlarmEventActivation, 12);
  EXPECT_TRUE(IsActive(0));
  EXPECT_EQ(State(0)->activationHits[12], 1);
  EXPECT_FALSE(IsActive(1));
  // Code 255 reaches the second definition through its condition bit and is recorded in
  // activeConditions rather than in activationHits.
  CheckSystemAlarms(nullptr, kAlarmEventActivation, 255);
  EXPECT_TRUE(IsActive(1));
  EXPECT_EQ(State(1)->activeConditions, kConditionQuietTest);
}

TEST_F(SystemAlarmEvaluationTest, OutOfServiceDefinitionIsNeverTouched) {
  auto def = Definition();
  def->conditionMask = kConditionWatchdog;
  def->resetMinutes = kResetAuto;
  def->options = kOptionOutOfService;
  Install({def.get()});
  // The state is planted by hand with a condition the definition does not watch. Had the
  // evaluation touched it, the lost event would add the watchdog bit or the return event would
  // reset the alarm.
  auto active = State(0);
  active->stateFlags = kStateActive;
  active->activeConditions = kConditionIoBoard;
  SetState(0, *active);
  CheckSystemAlarms(nullptr, kAlarmEventWatchdogLost);
  CheckSystemAlarms(nullptr, kAlarmEventWatchdogBack);
  EXPECT_EQ(State(0)->activeConditions, kConditionIoBoard);
  EXPECT_TRUE(IsActive(0));
}

// Numbers 0 and 513 lie just outside 1 to 512 and would index entries -1 and 512. The call still
// returns true, because an unknown number is no failure, only nothing to update.
TEST_F(SystemAlarmEvaluationTest, RtuNumbersOutsideTheTableChangeNothing) {
  auto def = Definition();
  def->siteThreshold = 1;
  def->faultMask = kFaultPower;
  Select(*def, {512});
  Install({def.get()});
  const std::string before = Contents(SystemAlarmStatusPath());
  EXPECT_TRUE(CheckSystemAlarms(Controller(0, "Fail").get(), kAlarmEventRtuStatus));
  auto big = Controller(1, "Fail");
  // Four bytes copy the three digits and their terminator.
  std::memcpy(big->numberText, "513", 4);
  EXPECT_TRUE(CheckSystemAlarms(big.get(), kAlarmEventRtuStatus));
  EXPECT_EQ(Contents(SystemAlarmStatusPath()), before);
  // An RTU event without its record ends the evaluation.
  EXPECT_FALSE(CheckSystemAlarms(nullptr, kAlarmEventRtuStatus));
}

// A status file whose size does not fit the definitions is replaced as a whole; none of its old
// bytes may survive as alarm state.
TEST_F(SystemAlarmEvaluationTest, WrongSizedStatusFileIsRebuiltZeroed) {
  auto a = Definition(), b = Definition(), c = Definition();
  Install({a.get(), b.get(), c.get()});
  ASSERT_TRUE(platform::WriteFileAtomic(SystemAlarmStatusPath(), std::string(100, '\x01')));
  // Event 17 is one past the last defined event, so the rebuilt file is not changed by any alarm
  // being raised.
  EXPECT_TRUE(CheckSystemAlarms(nullptr, 17));
  // Three definitions need three status records of 6208 bytes each, 18624 in all.
  EXPECT_EQ(Contents(SystemAlarmStatusPath()), std::string(18624, '\0'));
}

TEST_F(SystemAlarmEvaluationTest, AutoPopupAsksTheMainWindowToShowTheAlarms) {
  // The test thread takes the part of the UI thread, since it owns the window and pumps its
  // messages.
  platform::SetUiThread();
  std::vector<WPARAM> commands;
  MainWindow = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
    if (msg == WM_COMMAND) commands.push_back(wParam);
    return 0;
  });
  auto def = Definition();
  def->conditionMask = kConditionSkyWave;
  def->options = kOptionAutoPopup;
  Install({def.get()});
  CheckSystemAlarms(nullptr, kAlarmEventSkyWaveLost);
  // A posted command reaches the window procedure only when the queue is pumped, so this must come
  // before the check.
  platform::PumpMessages();
  EXPECT_EQ(commands, std::vector<WPARAM>{162});
  EXPECT_EQ(SystemAlarmPopupPending.load(), 1);
  platform::DestroyWindowHandle(MainWindow);
  // The window procedure refers to the local commands vector, so later tests must not find this
  // window through the global.
  MainWindow = nullptr;
}

// Each row names a unit type, the fault bits watched, a setter that puts the record in fault and
// the bits that must be found. Several rows set more faults than they expect, to show which
// readings a family ignores.
TEST_F(SystemAlarmEvaluationTest, FaultTestsOfTheUnitFamilies) {
  struct Case {
    const char* type;
    uint32_t faultMask, faultMask2;
    void (*set)(RtuRecord&);
    uint32_t faults, faults2;
    // The default lets the rows leave out the event.
    uint32_t event = kAlarmEventRtuStatus;
  };
  const Case cases[] = {
      {"KTW 3917", kFaultBattery, 0, [](RtuRecord& r) { std::strcpy(r.batteryText, "Fail"); }, kFaultBattery, 0},
      {"KTW 3917", kFaultIntrusion, 0, [](RtuRecord& r) { std::strcpy(r.doorText, "Open"); }, kFaultIntrusion, 0},
      {"KTW 3917", kFaultLocalActivation, 0, [](RtuRecord& r) { std::strcpy(r.localActivationText, "Pass"); },
       kFaultLocalActivation, 0},
      {"KTW 3917", kFaultRectifier | kFaultPressure, 0,
       [](RtuRecord& r) {
         // With this report byte the failed pressure text counts as a rectifier fault. Both bits
         // are watched, so a pressure fault found as well would show.
         std::strcpy(r.pressureText, "Fail");
         r.reportBytes[0] = 16;
       },
       kFaultRectifier, 0},
      {"KTW 3917", kFaultSpare1, 0, [](RtuRecord& r) { std::strcpy(r.spare1Text, "Fail"); }, 0, 0},
      {"KTW 3917", kFaultSpare1 | kFaultAudioA, 0,
       [](RtuRecord& r) {
         // The row before fails the same spare text without this report byte and finds nothing;
         // here the byte makes both the spare and the audio text count.
         r.reportBytes[0] = 30;
         std::strcpy(r.spare1Text, "Fail");
         std::strcpy(r.audioAText, "Fail");
       },
       kFaultSpare1 | kFaultAudioA, 0},
      {"KTW 3917", 0, 0,
       [](RtuRecord& r) {
         r.reportBytes[0] = 5;
         // The reading equals the definition's limit of 40 set in the loop below, so reaching the
         // limit is already a fault.
         r.ampFailPercent = 40;  // amplifier failure percentage
       },
       kFaultAmplifier, 0},
      {"KTW 3917", kFaultMotorFuse, kFault2SdCard,
       [](RtuRecord& r) {
         // The two faults land in different words, the motor fuse in faults and the SD card in
         // faults2.
         r.reportBytes[0] = 5;
         r.motorPowerReporting = 1;
         r.familyStatusFlag = 1;
         r.hasSdCard = 1;
         r.sdCardFault = 1;
       },
       kFaultMotorFuse, kFault2SdCard},
      {"KTW 3917", kFaultCommFail, 0, [](RtuRecord& r) { std::strcpy(r.overallStatusText, "Alarm"); },
       kFaultCommFail, 0},
      {"BASE-901", kFaultOutOfSync | kFaultPower, 0,
       [](RtuRecord& r) {
         // Both texts fail and both bits are watched, but for this type only the time sync counts.
         std::strcpy(r.timeSyncText, "Fail");
         std::strcpy(r.powerText, "Fail");
       },
       kFaultOutOfSync, 0},
      {"DIV-800", kFaultPower | kFaultAudioCurrent, 0,
       [](RtuRecord& r) {
         // Both fault words are set, yet with the second function at 255 only the power fault is
         // reported.
         r.digitalRadioStatus[48] = 1;  // power fault word at 26772
         r.digitalRadioStatus[24] = 1;  // audio fault word at 26676
         r.secondFunction = 255;
       },
       kFaultPower, 0},
      {"Orvalent-NX400", InputFaultBit(4) | InputFaultBit(5), 0,
       [](RtuRecord& r) {
         // Inputs are numbered from 1, so these are inputs 4 and 5. This type counts only input 4,
         // while the next row shows input 5 counting for another type.
         r.inputs[3].state = 1;
         r.inputs[4].state = 1;
       },
       InputFaultBit(4), 0},
      {"Orvalent-PA", InputFaultBit(5), 0, [](RtuRecord& r) { r.inputs[4].state = 1; }, InputFaultBit(5), 0},
      {"Orvalent-NXBRU", InputFaultBit(1) | InputFaultBit(2), InputFaultBit(16),
       [](RtuRecord& r) {
         r.states[0].flags = 0;  // input 1 at level 0 with polarity 0: in fault
         r.states[1].flags = 1;  // input 2 at level 1: normal
         r.states[15].flags = 1;  // input 16, polarity 1 (set below): in fault
       },
       InputFaultBit(1), InputFaultBit(16)},
  };
  // Polarity comes from the RTU's section of the ini file and must be there before the loop runs.
  // Only input 16 gets polarity 1; inputs 1 and 2 keep 0.
  platform::WriteIniString(u"RTU 005", u"input_polarity16", u"1", DataFile("rtu.ini"));
  for (const Case& c : cases) {
    auto def = Definition();
    def->siteThreshold = 1;
    def->faultMask = c.faultMask;
    def->faultMask2 = c.faultMask2;
    // The amplifier fault is chosen by a percentage limit and not by a mask bit, so the row with
    // an empty faultMask is the one that needs the limit.
    if (c.faultMask == 0) def->ampFailPercent = 40;
    Select(*def, {5});
    Install({def.get()});
    auto rtu = Rtu(5, c.type);
    c.set(*rtu);
    CheckSystemAlarms(rtu.get(), c.event);
    const auto state = State(0);
    EXPECT_EQ(state->rtuEntries[4].faults, c.faults) << c.type << " " << c.faultMask;
    EXPECT_EQ(state->rtuEntries[4].faults2, c.faults2) << c.type;
    // At threshold 1 a single fault bit in either word is enough to raise the alarm.
    EXPECT_EQ(IsActive(0), c.faults != 0 || c.faults2 != 0) << c.type;
  }
}

// The same flag is tried three ways: on channel 0, whose mode does not count, on channel 2 with a
// status event, and on channel 2 with a communication event. Only the last raises the alarm.
TEST_F(SystemAlarmEvaluationTest, ChannelCommFailOnlyOnCommunicationEvents) {
  settings_->channels[0].mode = kChannelAthoc;  // not an RTU channel
  settings_->channels[2].mode = kChannelTcp;
  auto def = Definition();
  def->siteThreshold = 1;
  def->faultMask2 = kFault2ChannelCommFail;
  Select(*def, {5});
  Install({def.get()});
  auto rtu = Rtu(5, "KTW 3917");
  rtu->channelStates[0].flags = 0x04;
  CheckSystemAlarms(rtu.get(), kAlarmEventRtuComm);
  EXPECT_FALSE(IsActive(0));
  rtu->channelStates[2].flags = 0x04;
  CheckSystemAlarms(rtu.get(), kAlarmEventRtuStatus);
  EXPECT_FALSE(IsActive(0));
  CheckSystemAlarms(rtu.get(), kAlarmEventRtuComm);
  EXPECT_TRUE(IsActive(0));
  EXPECT_EQ(State(0)->rtuEntries[4].faults2, kFault2ChannelCommFail);
}

TEST_F(SystemAlarmEvaluationTest, LastActivationNeedsTheFailedToSoundOption) {
  auto def = Definition();
  def->siteThreshold = 1;
  def->faultMask = kFaultLastActivation;
  Select(*def, {5});
  Install({def.get()});
  auto rtu = Rtu(5, "YD-4");
  // The flag alone is not enough; the same record raises the alarm once the station setting is on,
  // without the definition being installed again.
  rtu->lastActivationFlags = 1;
  CheckSystemAlarms(rtu.get(), kAlarmEventRtuStatus);
  EXPECT_FALSE(IsActive(0));
  settings_->failedToSoundCheck = 1;
  CheckSystemAlarms(rtu.get(), kAlarmEventRtuStatus);
  EXPECT_TRUE(IsActive(0));
}

}  // namespace
