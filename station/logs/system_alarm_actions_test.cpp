/*
 * Exercises raising, resetting, countdown, notices and indicators of system alarms against the
 * fixture's recorders. A typical test fills in definitions, hands them to Install, raises through
 * CheckSystemAlarms and then inspects what the Take functions return. Taking also empties a
 * recorder, so tests discard the traffic of a raise before they count that of a reset. Notice
 * content and the clearing of an inactive alarm are checked on status records built by hand,
 * without a raise.
 */
#include "station/logs/system_alarm_actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/messages.h"
#include "station/core/stored_secrets.h"
#include "station/logs/system_alarm_evaluation.h"
#include "station/logs/system_alarm_test_fixture.h"
#include "tests/support/link_command_recorder.h"

using ::testing::ElementsAre;
using ::testing::Pair;

namespace {

class SystemAlarmActionsTest : public SystemAlarmTest {
 protected:
  // Alarm index 0 raised by the watchdog condition.
  void RaiseByWatchdog() { ASSERT_TRUE(CheckSystemAlarms(nullptr, kAlarmEventWatchdogLost)); }
  // Moves the clock one second before each tick, so n calls stand for n seconds of countdown.
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      clock_.AdvanceSeconds(1);
      TickSystemAlarms();
    }
  }
};

TEST_F(SystemAlarmActionsTest, TimedAlarmIsResetWhenItsCountdownEnds) {
  auto def = Definition(u"Timed");
  def->conditionMask = kConditionWatchdog;
  def->resetMinutes = 5;
  // A flagged group is needed for the reset to leave a mass notification that can be counted
  // below.
  def->groupFlags[0] = 1;
  Install({def.get()});
  RaiseByWatchdog();
  // Five minutes are loaded as 5 * 60 = 300 ticks.
  EXPECT_EQ(SystemAlarmResetCountdown[0], 300u);
  // Drops the notice and publication of the raise; the counts of one below then belong to the
  // reset alone.
  TakeNoticeCalls();
  // After 299 ticks one second is left and the alarm must still be active; tick 300 ends it.
  Ticks(299);
  EXPECT_TRUE(IsActive(0));
  Ticks(1);
  EXPECT_FALSE(IsActive(0));
  const NoticeCalls calls = TakeNoticeCalls();
  ASSERT_EQ(calls.massNotifications.size(), 1u);
  EXPECT_EQ(calls.massNotifications[0].subject, "Timed-RESET");
  ASSERT_EQ(calls.publishes.size(), 1u);
  EXPECT_EQ(calls.publishes[0].change, 5u);
}

TEST_F(SystemAlarmActionsTest, RegeneratedRaiseRestartsTheCountdown) {
  auto def = Definition();
  def->conditionMask = kConditionWatchdog;
  def->resetMinutes = 5;
  // Without this option the second raise would be skipped for an active alarm and the countdown
  // would run on from 180.
  def->options = kOptionRegenerate;
  Install({def.get()});
  RaiseByWatchdog();
  Ticks(120);
  RaiseByWatchdog();
  // The first countdown had 300 - 120 = 180 ticks left. Surviving 299 more shows that the second
  // raise loaded the full 300 again.
  Ticks(299);
  EXPECT_TRUE(IsActive(0));
  Ticks(1);
  EXPECT_FALSE(IsActive(0));
}

TEST_F(SystemAlarmActionsTest, ManualAndAutoAlarmsHaveNoCountdown) {
  auto manual = Definition(), automatic = Definition();
  manual->conditionMask = kConditionWatchdog;
  automatic->conditionMask = kConditionWatchdog;
  automatic->resetMinutes = kResetAuto;
  Install({manual.get(), automatic.get()});
  // Leftover values are planted so that the zeros below prove that the raise writes the countdown,
  // not merely that nothing touched it.
  SystemAlarmResetCountdown[0] = 7;
  SystemAlarmResetCountdown[1] = 7;
  RaiseByWatchdog();
  EXPECT_EQ(SystemAlarmResetCountdown[0], 0u);
  EXPECT_EQ(SystemAlarmResetCountdown[1], 0u);
}

TEST_F(SystemAlarmActionsTest, RaiseLogsSoundsAndSwitchesRelays) {
  auto def = Definition(u"Flood gate");
  def->conditionMask = kConditionWatchdog;
  // Relay 1 is left out on purpose: the recorded outputs must name relays 0 and 2 and nothing in
  // between.
  def->options = kOptionAudible | OptionRelay(0) | OptionRelay(2);
  Install({def.get()});
  RaiseByWatchdog();
  EXPECT_EQ(SystemAlarmAudible.load(), 1);
  const auto log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].eventCode, 36);
  // The number in the text is the index plus one in two digits, so index 0 gives 01.
  EXPECT_EQ(Text(log[0]), u"System Alarm01, Flood gate");
  EXPECT_EQ(Source(log[0]), "905");
  EXPECT_EQ(log[0].state, 0);
  // Without a board the raise still records the outputs.
  EXPECT_THAT(TakeStationCalls().ioOutputs, ElementsAre(Pair(0u, 1u), Pair(2u, 1u)));
}

TEST_F(SystemAlarmActionsTest, RefreshFollowsTheActiveAlarmsOnAnOpenBoard) {
  IoBoardKind = 1;
  IoBoardOpened = true;
  auto first = Definition(), second = Definition();
  first->conditionMask = kConditionWatchdog;
  // Relay 2 is shared by both alarms and relay 0 belongs to the first alone, which lets one reset
  // show both outcomes.
  first->options = OptionRelay(0) | OptionRelay(2);
  second->conditionMask = kConditionSkyWave;
  second->options = OptionRelay(2);
  Install({first.get(), second.get()});
  CheckSystemAlarms(nullptr, kAlarmEventWatchdogLost);
  CheckSystemAlarms(nullptr, kAlarmEventSkyWaveLost);
  // Discards the outputs of the two raises; only those of the refresh are examined.
  TakeStationCalls();
  // With null records the reset stores the new status itself, so it has to come before the refresh
  // that evaluates all alarms.
  ResetSystemAlarm(0, nullptr, nullptr);
  RefreshSystemAlarmIndicators();
  // Relay 2 stays on for the second alarm; relays no alarm uses are left alone.
  EXPECT_THAT(TakeStationCalls().ioOutputs, ElementsAre(Pair(0u, 0u), Pair(2u, 1u)));
  // Without an open board the refresh sends nothing.
  IoBoardOpened = false;
  RefreshSystemAlarmIndicators();
  EXPECT_TRUE(TakeStationCalls().ioOutputs.empty());
}

// The marker is written with every definition, but readers do not require
// it: a definition without it is in service like any other.
TEST_F(SystemAlarmActionsTest, DefinitionWithoutTheMarkerIsRaisedAndDrivesItsRelays) {
  IoBoardKind = 1;
  IoBoardOpened = true;
  auto def = Definition(u"Unmarked");
  def->marker = 0;
  def->conditionMask = kConditionWatchdog;
  def->options = OptionRelay(1);
  Install({def.get()});
  RaiseByWatchdog();
  EXPECT_TRUE(IsActive(0));
  EXPECT_EQ(AlarmLogTexts(), std::vector<std::u16string>{u"System Alarm01, Unmarked"});
  // The raise has already recorded relay 1, so that output is dropped to prove that the refresh
  // drives it too.
  TakeStationCalls();
  RefreshSystemAlarmIndicators();
  EXPECT_THAT(TakeStationCalls().ioOutputs, ElementsAre(Pair(1u, 1u)));
}

TEST_F(SystemAlarmActionsTest, NoticeTexts) {
  auto def = Definition(u"Power loss");
  // RTU 20 is selected but gets no fault below, so it must be missing from the site list.
  Select(*def, {5, 12, 20});
  auto status = std::make_unique<SystemAlarmStatus>();
  std::memset(status.get(), 0, sizeof *status);
  // RTU numbers start at 1 and entries at 0, hence n - 1. Both RTUs have the same fault, which the
  // text must list once.
  for (uint32_t n : {5u, 12u}) {
    status->rtuEntries[n - 1].faults = kFaultPower;
    status->rtuEntries[n - 1].entryFlags = kEntryInFault;
  }
  status->rtuEntries[30].entryFlags = kEntryInFault;  // not selected
  // Index 6 appears as alarm 07, and sites are padded to three digits, 5 becoming 005.
  const SystemAlarmNotice raised = BuildSystemAlarmNotice(*def, *status, 6, false);
  EXPECT_EQ(raised.subject, "Power loss");
  EXPECT_EQ(raised.text, "Sites:\t005,012\r\nFaults:\tPower\r\n\r\nSystemAlarm07");
  const SystemAlarmNotice reset = BuildSystemAlarmNotice(*def, *status, 6, true);
  EXPECT_EQ(reset.subject, "Power loss-RESET");
  EXPECT_EQ(reset.text, "Sites:\t005,012\r\nFaults:\tPower\r\n\r\nAlarm07-RESET");
}

TEST_F(SystemAlarmActionsTest, MassNotificationGoesToEachFlaggedGroup) {
  // Values set on group 3 must reach the message unchanged; they show that the settings come from
  // the flagged group and not from another.
  MassNotificationGroup& group = settings_->massNotificationGroups[3];
  group.priority = 'H';
  group.lifetime = 30;
  group.noSnooze = 1;
  platform::CopyToField(group.customResponse, sizeof group.customResponse, "Call back");
  auto def = Definition(u"Dam");
  def->conditionMask = kConditionWatchdog;
  def->groupFlags[3] = 1;
  def->groupFlags[10] = 1;  // never a group
  Install({def.get()});
  RaiseByWatchdog();
  const NoticeCalls calls = TakeNoticeCalls();
  ASSERT_EQ(calls.massNotifications.size(), 1u);
  const auto& m = calls.massNotifications[0];
  EXPECT_EQ(m.op, 0);
  EXPECT_EQ(m.priority, 'H');
  EXPECT_EQ(m.lifetime, 30u);
  EXPECT_EQ(m.noSnooze, 1);
  EXPECT_EQ(m.customResponse, "Call back");
  EXPECT_EQ(m.subject, "Dam");
  EXPECT_EQ(m.recipients, group.recipients);
  // A station condition marks no RTU entry, so the site list is empty while the fault list still
  // names the condition.
  EXPECT_EQ(m.text, "Sites:\t\r\nFaults:\tWatchdog\r\n\r\nSystemAlarm01");
}

TEST_F(SystemAlarmActionsTest, EmailGoesToEachRecipientUpToTheFirstInvalidOne) {
  platform::CopyToField(settings_->smtpServer, 256, "mail.example.org");
  platform::CopyToField(settings_->emailFrom, 256, "station@example.org");
  platform::CopyToField(settings_->smtpUser, 50, "station");
  platform::CopyToField(settings_->emailRecipients[0], 255, "a@example.org");
  platform::CopyToField(settings_->emailRecipients[1], 255, "b@example.org");
  // The list ends at this entry: the valid address after it gets nothing, which leaves two
  // requests.
  platform::CopyToField(settings_->emailRecipients[2], 255, "not-an-address");
  platform::CopyToField(settings_->emailRecipients[3], 255, "c@example.org");
  SetIni("smtp", "port", "587");
  SetIni("smtp", "security", "2");
  auto def = Definition(u"Dam");
  def->conditionMask = kConditionWatchdog;
  def->emailFlags = 1;
  Install({def.get()});
  RaiseByWatchdog();
  const NoticeCalls calls = TakeNoticeCalls();
  ASSERT_EQ(calls.smtpRequests.size(), 2u);
  EXPECT_EQ(calls.smtpRequests[0].to, "a@example.org");
  EXPECT_EQ(calls.smtpRequests[1].to, "b@example.org");
  const auto& r = calls.smtpRequests[0];
  EXPECT_EQ(r.server, "mail.example.org");
  EXPECT_EQ(r.from, "station@example.org");
  EXPECT_EQ(r.subject, "Dam");
  EXPECT_EQ(r.port, 587);
  EXPECT_EQ(r.security, 2u);
  // A user name is set, so authentication is requested; clearing the name below turns it off for
  // the next mail.
  EXPECT_EQ(r.authentication, 1u);

  // Without the e-mail flag, or with a server name of fewer than 3 characters, nothing is sent.
  settings_->smtpUser[0] = 0;
  // A reset sends mail as well. It also makes the alarm inactive, without which the last raise
  // would be skipped and its empty result would prove nothing.
  ResetSystemAlarm(0, nullptr, nullptr);
  EXPECT_EQ(TakeNoticeCalls().smtpRequests.at(0).authentication, 0u);
  platform::CopyToField(settings_->smtpServer, 256, "ab");
  RaiseByWatchdog();
  EXPECT_TRUE(TakeNoticeCalls().smtpRequests.empty());
}

TEST_F(SystemAlarmActionsTest, EmailPortIsReadWholeAndABadOneIsNeverAnotherPort) {
  platform::CopyToField(settings_->smtpServer, 256, "mail.example.org");
  platform::CopyToField(settings_->emailRecipients[0], 255, "a@example.org");
  platform::CopyToField(settings_->emailRecipients[1], 255, "b@example.org");
  auto def = Definition(u"Dam\nGate");
  def->conditionMask = kConditionWatchdog;
  def->emailFlags = 1;
  Install({def.get()});
  struct Case {
    const char* text;
    uint16_t port;
  };
  // Blanks around the number are accepted, other trailing characters are not. 65561 is 65536 + 25
  // and would become port 25 if cut to 16 bits; it must give 0 instead, as must a negative, zero
  // or empty entry.
  for (const Case c : {Case{"587", 587}, Case{" 2525 ", 2525}, Case{"65535", 65535}, Case{"65561", 0},
                       Case{"0", 0}, Case{"587x", 0}, Case{"-25", 0}, Case{"", 0}}) {
    SCOPED_TRACE(c.text);
    SetIni("smtp", "port", c.text);
    // The alarm of the previous case is still active and does not regenerate, so it must be reset
    // before it can be raised again. The mails of that reset are then discarded.
    ResetSystemAlarm(0, nullptr, nullptr);
    TakeNoticeCalls();
    RaiseByWatchdog();
    const NoticeCalls calls = TakeNoticeCalls();
    ASSERT_EQ(calls.smtpRequests.size(), 2u);
    EXPECT_EQ(calls.smtpRequests[0].port, c.port);
    EXPECT_EQ(calls.smtpRequests[1].port, c.port);
    // A line break of the name stays out of the header.
    EXPECT_EQ(calls.smtpRequests[0].subject, "Dam Gate");
  }
}

TEST_F(SystemAlarmActionsTest, EmailCarriesThePlainSmtpPasswordProtectedOrNot) {
  ProtectStoredSecrets();
  platform::CopyToField(settings_->smtpServer, 256, "mail.example.org");
  platform::CopyToField(settings_->smtpUser, 50, "station");
  platform::CopyToField(settings_->emailRecipients[0], 255, "a@example.org");
  auto def = Definition(u"Dam");
  def->conditionMask = kConditionWatchdog;
  def->emailFlags = 1;
  Install({def.get()});
  struct Case {
    bool protect;
    const char* password;
  };
  for (const Case c : {Case{true, "mail-pass"}, Case{false, "older plain"}}) {
    SCOPED_TRACE(c.password);
    // Clears the whole field, so that no bytes of the previous case remain behind a shorter value.
    std::memset(settings_->smtpPassword, 0, sizeof settings_->smtpPassword);
    // One case stores the password through the protecting function, the other writes plain text
    // straight into the field. Both must end in the digest of the same plain password.
    if (c.protect) {
      ASSERT_TRUE(StoreSettingsSecret(*settings_, SettingsSecret::kSmtpPassword, c.password));
    } else {
      platform::CopyToField(settings_->smtpPassword, 50, c.password);
    }
    ResetSystemAlarm(0, nullptr, nullptr);
    TakeNoticeCalls();
    RaiseByWatchdog();
    const NoticeCalls calls = TakeNoticeCalls();
    ASSERT_EQ(calls.smtpRequests.size(), 1u);
    EXPECT_EQ(calls.smtpRequests[0].passwordDigest, SmtpPasswordDigest(c.password));
  }
}

TEST_F(SystemAlarmActionsTest, ResettingAnInactiveAlarmOnlyClearsItsState) {
  auto def = Definition();
  def->conditionMask = kConditionIoBoard;
  Install({def.get()});
  auto status = State(0);
  // The condition and the entry are written without a raise, so the alarm holds state to clear but
  // is not active.
  status->activeConditions = kConditionIoBoard;
  status->rtuEntries[4].faults = kFaultPower;
  // Bit 0x80 is outside the two flags a reset removes and must survive it.
  status->rtuEntries[4].entryFlags = kEntryCounts | kEntryInFault | 0x80;
  SetState(0, *status);
  IoBoardFailedLatch = true;
  ResetSystemAlarm(0, nullptr, nullptr);
  const auto after = State(0);
  EXPECT_EQ(after->activeConditions, 0u);
  EXPECT_EQ(after->rtuEntries[4].faults, 0u);
  EXPECT_EQ(after->rtuEntries[4].entryFlags, 0x80);
  // Resetting an alarm that watches the I/O board condition also releases the latch of the failed
  // board.
  EXPECT_FALSE(IoBoardFailedLatch);
  const NoticeCalls calls = TakeNoticeCalls();
  EXPECT_TRUE(calls.publishes.empty());
  EXPECT_TRUE(calls.massNotifications.empty());
}

TEST_F(SystemAlarmActionsTest, SuppressedResetNoticeStillPublishes) {
  auto def = Definition();
  def->conditionMask = kConditionWatchdog;
  def->options = kOptionSuppressResetNotice;
  // The group is flagged so that the missing notice can only come from the suppress option.
  def->groupFlags[0] = 1;
  Install({def.get()});
  RaiseByWatchdog();
  TakeNoticeCalls();
  ResetSystemAlarm(0, nullptr, nullptr);
  const NoticeCalls calls = TakeNoticeCalls();
  EXPECT_TRUE(calls.massNotifications.empty());
  // The option silences the notice only; the change is still published once.
  ASSERT_EQ(calls.publishes.size(), 1u);
  EXPECT_EQ(calls.publishes[0].change, 5u);
}

TEST_F(SystemAlarmActionsTest, ResetOfAMissingRecordIsAFileError) {
  // No definition is installed, so there is no record at index 3 to read.
  ResetSystemAlarm(3, nullptr, nullptr);
  EXPECT_THAT(ErrorLog(), ::testing::HasSubstr("File error"));
}

TEST_F(SystemAlarmActionsTest, StatusBarShowsTheStateOfTheStatusBarAlarms) {
  platform::SetUiThread();
  // The start values differ from every expected result, so an empty text and a zero icon show that
  // messages really arrived.
  std::u16string text = u"unset";
  LPARAM icon = -1;
  MainStatusBar = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM part, LPARAM lParam) -> LRESULT {
    if (part != 2) return 0;
    // The text is copied while the message is handled, as the pointer need not stay valid
    // afterwards.
    if (msg == SB_SETTEXTW) text = reinterpret_cast<const char16_t*>(lParam);
    if (msg == SB_SETICON) icon = lParam;
    return 0;
  });
  auto a = Definition(), b = Definition(), c = Definition(), plain = Definition();
  for (auto* def : {a.get(), b.get(), c.get()}) def->options = kOptionStatusBar;
  c->conditionMask = kConditionWatchdog;
  plain->conditionMask = kConditionWatchdog;
  // This alarm lacks the status-bar option, so the part is blanked although an alarm is defined.
  Install({plain.get()});
  RefreshSystemAlarmIndicators();
  EXPECT_EQ(text, u"");
  EXPECT_EQ(icon, 0);

  Install({a.get(), b.get(), c.get()});
  RefreshSystemAlarmIndicators();
  EXPECT_EQ(text, u"System Alarm: Normal");
  EXPECT_EQ(icon, 216);
  // Only the third alarm watches this condition: one active alarm among three is enough for the
  // fault display. No refresh is called here because CheckSystemAlarms ends with one.
  RaiseByWatchdog();
  EXPECT_EQ(text, u"System Alarm: Faults");
  EXPECT_EQ(icon, 217);
  platform::DestroyWindowHandle(MainStatusBar);
  // Clears the global handle, so that later code does not send to a destroyed window.
  MainStatusBar = nullptr;
}

TEST_F(SystemAlarmActionsTest, ClientStationSendsItsStatusFileAfterARefresh) {
  auto def = Definition();
  Install({def.get()});
  IsClientStation = 1;
  RefreshSystemAlarmIndicators();
  // The client sends the file even though no alarm is active.
  const auto requests = TakeLinkCommandRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, 56);
  EXPECT_EQ(requests[0].argument, "SystemAlarmStatus.dat");
}

TEST_F(SystemAlarmActionsTest, TimedResetRefreshesTheOpenWindow) {
  platform::SetUiThread();
  int refreshes = 0;
  SystemAlarmWindow = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_USER + 1) ++refreshes;
    return 0;
  });
  auto def = Definition();
  def->conditionMask = kConditionWatchdog;
  def->resetMinutes = 1;
  Install({def.get()});
  RaiseByWatchdog();
  // The window message is posted, not sent, so it arrives only when the queue is pumped. The one
  // from the raise is delivered here and then removed from the count.
  platform::PumpMessages();
  refreshes = 0;
  // One minute is 60 ticks; only the tick that resets the alarm may post a refresh, hence exactly
  // one.
  Ticks(60);
  platform::PumpMessages();
  EXPECT_EQ(refreshes, 1);
  platform::DestroyWindowHandle(SystemAlarmWindow.load());
  SystemAlarmWindow = nullptr;
}

}  // namespace
