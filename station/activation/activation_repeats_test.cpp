/*
 * Runs the one-second repeat timer against a test station and clock, and checks the daily polls,
 * the title countdown and the resends. A test arms a repeat or sets a daily poll time, lets time
 * pass with Run, and then reads the queue, the recorded window titles and the timer's globals. The
 * due-time test stands apart and calls IsTimeDue directly.
 */
#include "station/activation/activation_repeats.h"

#include <gtest/gtest.h>

#include "platform/ini.h"
#include "station/activation/activation_test_station.h"
#include "station/activation/function_codes.h"
#include "station/activation/time_due.h"
#include "station/link/polling.h"

namespace activation_test {
namespace {

SYSTEMTIME At(uint16_t h, uint16_t m, uint16_t s) {
  SYSTEMTIME t{};
  t.wHour = h;
  t.wMinute = m;
  t.wSecond = s;
  return t;
}

// The target second itself is not due, and the window runs across midnight: 0:00:10 is 20 s after
// 23:59:50 and due, 0:00:20 is 30 s after it and not.
TEST(IsTimeDue, TheTwentyNineSecondsAfterTheTimeAreDue) {
  struct Case {
    SYSTEMTIME now, target;
    int32_t due;
  };
  for (const Case& c : {Case{At(6, 0, 0), At(6, 0, 0), 0}, Case{At(6, 0, 1), At(6, 0, 0), 1},
                        Case{At(6, 0, 29), At(6, 0, 0), 1}, Case{At(6, 0, 30), At(6, 0, 0), 0},
                        Case{At(5, 59, 59), At(6, 0, 0), 0}, Case{At(0, 0, 10), At(23, 59, 50), 1},
                        Case{At(0, 0, 20), At(23, 59, 50), 0}}) {
    EXPECT_EQ(IsTimeDue(c.now, c.target), c.due) << c.now.wHour << ":" << c.now.wMinute << ":" << c.now.wSecond;
  }
}

class RepeatTimerTest : public ActivationStation {
 protected:
  void SetUp() override {
    ActivationStation::SetUp();
    // The timer advances the cursor before it looks, so the first tick examines entry 1 and entry
    // 0 comes up on the fourth.
    DailyPollCursor = 0;
    std::fill(std::begin(DailyPollFired), std::end(DailyPollFired), 0u);
    SetTimer(mainWindow_, 11, 1000, RepeatTimerProc);
  }
  // The resends: activations queued after the first.
  uint32_t Activations() {
    // The first activation is counted too, so one resend makes 2.
    uint32_t n = 0;
    for (uint32_t i = 0; i < Count(); ++i) n += Entry(i).kind == 16 ? 1 : 0;
    return n;
  }
};

TEST_F(RepeatTimerTest, ARepeatCountsDownInTheTitleAndResendsUntilTheDurationEnds) {
  SetTiming(5, 180, 60);
  Activate(Record(5, kDestinationRtu, 2));
  ForgetCalls();
  Run(1000);
  ASSERT_EQ(titles_.size(), 1u);
  EXPECT_EQ(titles_[0], MainWindowNormalTitle() +
                            u",                             ********** Reactivation Interval 60 seconds **********");
  Run(59000);
  EXPECT_EQ(Activations(), 2u);  // resent after 60 s
  EXPECT_EQ(RepeatActivation.secondsToNext, 60u);
  // The 180th tick takes secondsLeft to 0 and still resends; the record is cleared only on the
  // tick after it.
  Run(120000);
  EXPECT_EQ(Activations(), 4u);  // and after 120 and 180
  EXPECT_EQ(RepeatActivation.secondsLeft, 0);
  titles_.clear();
  Run(1000);
  EXPECT_EQ(RepeatActivation.interval, 0u);
  EXPECT_EQ(Activations(), 4u);
  EXPECT_EQ(titles_, std::vector<std::u16string>{MainWindowNormalTitle()});
}

TEST_F(RepeatTimerTest, AnIntervalEqualToTheDurationResendsOnceAtTheEnd) {
  SetTiming(5, 60, 60);
  Activate(Record(5, kDestinationRtu, 2));
  Run(120000);
  EXPECT_EQ(Activations(), 2u);
}

TEST_F(RepeatTimerTest, DisablePollingStopsTheWholeProcedure) {
  SetTiming(5, 180, 60);
  Activate(Record(5, kDestinationRtu, 2));
  ASSERT_TRUE(platform::WriteIniString("system", "DisablePolling", "TRUE", data_.File("varnett.ini")));
  titles_.clear();
  Run(70000);
  EXPECT_EQ(RepeatActivation.secondsLeft, 180);
  EXPECT_EQ(Activations(), 1u);
  EXPECT_TRUE(titles_.empty());
}

// Entry 0 is examined every fourth tick, so several times within its window, and DailyPollFired
// holds it to one send. By 6:00:50 the window has passed and the flag is cleared again, which lets
// the next day fire.
TEST_F(RepeatTimerTest, ADailyQuietTestGoesOutOnceInItsWindowAndAgainNextDay) {
  base_->autoPollTimes[0] = {At(6, 0, 0), 1};
  base_->quietTestPolling = 1;
  clock_.SetLocal(2026, 3, 15, 5, 59, 50);
  Run(60000);
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(Entry(0).function, 255);
  EXPECT_EQ(Entry(0).destination, 300u);
  EXPECT_EQ(QuietTestFollowUp, 25);
  ResetLinkState();
  clock_.SetLocal(2026, 3, 16, 5, 59, 50);
  Run(60000);
  EXPECT_EQ(Count(), 1u);
}

// Entry 2 is first examined at 6:00:00, which is not yet due, and fires at its next turn, 6:00:04.
// The run ends at 6:00:06, inside the window, so its flag is still 1.
TEST_F(RepeatTimerTest, ADailyPollWithoutQuietTestAsksForAPollOfAllRtus) {
  base_->autoPollTimes[2] = {At(6, 0, 0), 1};
  base_->autoPollTimes[1] = {At(6, 0, 0), 0};  // disabled: never fires
  clock_.SetLocal(2026, 3, 15, 5, 59, 58);
  Run(8000);
  EXPECT_EQ(QuietTestFollowUp, 1);
  EXPECT_EQ(DailyPollFired[2], 1u);
  EXPECT_EQ(DailyPollFired[1], 0u);
  EXPECT_EQ(Count(), 0u);
}

TEST_F(RepeatTimerTest, AResendWaitingForItsAudioDoesNotReenterTheTimer) {
  SetChannel(0, kChannelNq4100PSerial);  // radio: the wave file waits for the queue
  StartTimers();
  SetTiming(1, 0, 0);
  ActivationRecord rec = Record(kCodeWaveFile, kDestinationRtu, 2);
  // Arm the repeat by hand: announcements are not timed codes.
  RepeatActivation.secondsLeft = 20;
  // Both values are needed: secondsToNext counts down to the first resend, and interval reloads it
  // after each one.
  RepeatActivation.interval = 5;
  RepeatActivation.secondsToNext = 5;
  RepeatActivation.record = rec;
  // Each resend waits about 2 s with only the timers running; the repeat
  // timer is not entered again meanwhile, so every one of its 20 counting
  // seconds resends at most once: four resends, then the repeat ends.
  Run(60000);
  EXPECT_EQ(Calls("SendWaveFile").size(), 4u);
  EXPECT_EQ(RepeatActivation.interval, 0u);
}

}  // namespace
}  // namespace activation_test
