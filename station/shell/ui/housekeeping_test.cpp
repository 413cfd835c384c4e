/*
 * Drives the housekeeping procedure tick by tick on a fake clock and records the ticks in which
 * something happened. The results are exact tick lists, so a period that is off by one second
 * fails. The procedure works on global state, which SetUp resets and each test then sets for its
 * own case before the first tick. Effects are seen from outside: in the alarm log file, the poll
 * request's marker, the recorded calls, the link client slots, a window's messages and the sound
 * files written.
 */
#include "station/shell/ui/housekeeping.h"

#include <gtest/gtest.h>

#include "station/network/ip_link.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/wav.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui/station_windows.h"
#include "station/link/outgoing_queue.h"
#include "station/link/polling.h"
#include "tests/support/call_recorder.h"
#include "station/logs/system_alarm_records.h"
#include "station/logs/system_log.h"
#include "station/network/link_server.h"
#include "station/shell/ui/shell_test_station.h"
#include "station/shell/ui/site_map.h"
#include "tests/support/fake_clock.h"

namespace {

class HousekeepingTest : public ::testing::Test {
 protected:
  // The globals outlive a test, so every value the tests depend on is put back here; otherwise one
  // test's countdowns or pending flags would shift the tick numbers of the next.
  void SetUp() override {
    platform::CreateEmptyFileIfMissing(platform::JoinPath(DataFolder, "alarmlog.dat"));
    settings_ = std::make_unique<BaseRecord>();
    platform::CopyToField(settings_->ownStationNumberText, sizeof settings_->ownStationNumberText, "900");
    // A borrowed pointer: TearDown clears it before settings_ frees the record.
    ActiveSettings = settings_.get();
    ResetHousekeepingState();
    WatchdogMinutes = 0;
    PollingDisabled = 0;
    ContinuousPolling = 0;
    AudibleAlarmOption = 0;
    UnackedEventPending = 0;
    SystemAlarmAudible = 0;
    AlarmLogChanged = 0;
    StandingPollRequest = PollRequest{};
    QuietTestFollowUp = 0;
    SetQueueCount(0);
    ResetLinkClients();
    MapDragCountdown = 0;
    // Discards the calls recorded so far, so that a test sees only its own.
    TakeTestCalls();
  }
  void TearDown() override {
    ActiveSettings = nullptr;
    SetQueueCount(0);
  }

  // Sets only the count, under the queue's lock; no entries are added. That is enough to make the
  // queue look busy or empty to the procedure.
  static void SetQueueCount(uint32_t count) {
    platform::CriticalSectionLock hold(QueueLock);
    OutgoingQueue.count = count;
  }

  void Tick() {
    // The clock moves before the call, so the tick runs at the new second. Tests that need the
    // time of the next tick therefore use UnixTimeNow() + 1.
    clock_.AdvanceSeconds(1);
    HousekeepingTimerProc(nullptr, WM_TIMER, 4, 0);
  }

  // Runs ticks 1..n and returns the ticks in which check() turned true.
  template <class F>
  std::vector<int> TicksWhere(int n, F check) {
    std::vector<int> ticks;
    for (int t = 1; t <= n; ++t) {
      Tick();
      // The check runs exactly once after each tick, so it may carry state from one tick to the
      // next, as the counting checks below do.
      if (check()) ticks.push_back(t);
    }
    return ticks;
  }

  // A poll ran when PollRtus cleared the request's marker.
  bool PollRan() {
    const bool ran = StandingPollRequest.serverPolls == 0;
    // Sets the marker again so that the next poll can be seen. A test also sets it to 1 before its
    // first tick, or the first call could report a poll that never ran.
    StandingPollRequest.serverPolls = 1;
    return ran;
  }

  int WatchdogEventsLogged() {
    std::string bytes;
    platform::ReadWholeFile(platform::JoinPath(DataFolder, "alarmlog.dat"), bytes);
    int count = 0;
    // Reads whole records only; an incomplete one at the end of the file is ignored.
    for (size_t at = 0; at + sizeof(SystemLogRecord) <= bytes.size(); at += sizeof(SystemLogRecord)) {
      SystemLogRecord rec;
      // Copied out because the bytes in the string need not be aligned for the record type.
      std::memcpy(&rec, bytes.data() + at, sizeof rec);
      if (rec.eventCode == 54) ++count;
    }
    return count;
  }

  // Runs n ticks; the ticks in which a watchdog event was logged.
  std::vector<int> WatchdogTicks(int n) {
    // Events already in the log are the starting point, so only those of the coming ticks count.
    int logged = WatchdogEventsLogged();
    return TicksWhere(n, [&] {
      const int now = WatchdogEventsLogged();
      const bool fired = now > logged;
      logged = now;
      return fired;
    });
  }

  int RecordedCalls(const std::string& name) {
    // Taking the calls empties the recorder, so each count covers the time since the last take,
    // and a second name cannot be counted from the same calls.
    const auto calls = TakeTestCalls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
  }

  testing_support::FakeClock clock_;
  shell_testing::TempShellStation station_;
  std::unique_ptr<BaseRecord> settings_;
};

TEST_F(HousekeepingTest, WatchdogFiresEverySixtyOneSecondsWithoutAReload) {
  WatchdogMinutes = 1;
  // Each round is one loading tick and 60 counting ticks; the fourth would fire at tick 244,
  // beyond the run.
  EXPECT_EQ(WatchdogTicks(200), (std::vector<int>{61, 122, 183}));
}

TEST_F(HousekeepingTest, AReloadRestartsTheWatchdogCount) {
  WatchdogMinutes = 1;
  for (int t = 1; t <= 30; ++t) Tick();
  ReloadWatchdog();  // a time poll addressed to this station
  // The reload has already loaded 60, which saves the loading tick: it fires after 60 ticks, not
  // 61. The next firing would be at tick 121, beyond the run.
  EXPECT_EQ(WatchdogTicks(100), (std::vector<int>{60}));
}

TEST_F(HousekeepingTest, WatchdogOffLogsNothing) {
  // 130 ticks are more than two rounds of a one-minute watchdog, so one that ran by mistake would
  // show.
  TicksWhere(130, [] { return false; });
  EXPECT_EQ(WatchdogEventsLogged(), 0);
}

TEST_F(HousekeepingTest, TetraRadiosAreSetUpAtTheThirdSecondThenEvery601) {
  // The tick that sets the radios up (InitTetraRadios) re-arms the count to its 600 seconds.
  const auto ticks = TicksWhere(1300, [&] { return TetraInitCountdown == 600; });
  // The count starts at 2: ticks 1 and 2 bring it to 0 and tick 3 acts. Ticks 4 to 603 use up the
  // 600, and tick 604 acts again.
  EXPECT_EQ(ticks, (std::vector<int>{3, 604, 1205}));
}

TEST_F(HousekeepingTest, IntervalPollWaitsForAnEmptyQueueThenCountsTheIntervalAgain) {
  platform::CopyToField(settings_->rtuPollIntervalText, sizeof settings_->rtuPollIntervalText, "5");
  StandingPollRequest.serverPolls = 1;
  std::vector<int> ticks;
  for (int t = 1; t <= 700; ++t) {
    SetQueueCount(t <= 10 ? 3 : 0);  // busy for the first ten seconds
    Tick();
    if (PollRan()) ticks.push_back(t);
  }
  // Due at once (countdown 0), held while the queue is busy, then reloaded
  // with 300 and counted down to 0 before the next poll.
  EXPECT_EQ(ticks, (std::vector<int>{11, 312, 613}));
}

TEST_F(HousekeepingTest, ContinuousPollingPollsEverySecondWithAnEmptyQueueOnly) {
  platform::CopyToField(settings_->rtuPollIntervalText, sizeof settings_->rtuPollIntervalText, "5");
  ContinuousPolling = 1;
  // A value well away from 0, so that any counting or reloading would show in the check at the
  // end.
  RtuPollCountdown = 42;
  StandingPollRequest.serverPolls = 1;
  std::vector<int> ticks;
  for (int t = 1; t <= 6; ++t) {
    SetQueueCount(t == 4 || t == 5 ? 1 : 0);
    Tick();
    if (PollRan()) ticks.push_back(t);
  }
  EXPECT_EQ(ticks, (std::vector<int>{1, 2, 3, 6}));
  EXPECT_EQ(RtuPollCountdown, 42);  // the interval countdowns do not move
}

struct NoPollCase {
  const char* name;
  bool client;
  bool disabled;
};

class HousekeepingNoPollTest : public HousekeepingTest, public ::testing::WithParamInterface<NoPollCase> {};

TEST_P(HousekeepingNoPollTest, StartsNoAutomaticPoll) {
  IsClientStation = GetParam().client ? 1 : 0;
  PollingDisabled = GetParam().disabled ? 1 : 0;
  ContinuousPolling = 1;
  StandingPollRequest.serverPolls = 1;
  StandingPollRequest.publishPending = 1;
  // Tells the two cases apart: a client station returns before the supervisor, so the count stays
  // at 100, while a server with polling disabled still runs it and reaches 95 after five ticks.
  IpLinks[0].reconnectCountdown = 100;  // the supervisor counts it down once a tick on a server station
  EXPECT_TRUE(TicksWhere(5, [&] { return PollRan(); }).empty());
  EXPECT_EQ(IpLinks[0].reconnectCountdown, GetParam().client ? 100u : 95u);
  // SetUp does not reset the station's role, so it is put back here.
  IsClientStation = 0;
}

INSTANTIATE_TEST_SUITE_P(Cases, HousekeepingNoPollTest,
                         ::testing::Values(NoPollCase{"client", true, false}, NoPollCase{"disabled", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HousekeepingTest, LastActivationIsPublishedOnceActivitySettles) {
  // Keeps automatic polls out of the way; the notice depends on the pending flag and not on this
  // setting.
  PollingDisabled = 1;
  StandingPollRequest.publishPending = 1;
  SetQueueCount(1);
  Tick();
  EXPECT_EQ(RecordedCalls("NotifyRestClient(type 3)"), 0);
  SetQueueCount(0);
  Tick();
  const auto calls = TakeTestCalls();
  const std::vector<std::string> expected{"NotifyRestClient(type 3)", "QueueCloudPush(type 3)",
                                          "PublishPresenceState(1)"};
  // The search wants the three calls next to each other and in this order, with other calls
  // allowed before and after them.
  EXPECT_TRUE(std::search(calls.begin(), calls.end(), expected.begin(), expected.end()) != calls.end());
  EXPECT_EQ(StandingPollRequest.publishPending, 0u);
  Tick();
  EXPECT_EQ(RecordedCalls("NotifyRestClient(type 3)"), 0);
}

TEST_F(HousekeepingTest, IdleLinkClientsAreRemovedAndTheOthersMoveDownWithTheirState) {
  const int64_t now = UnixTimeNow() + 1;  // the time of the next tick
  LinkClientSlots[0] = {1, now - 61};  // idle: removed
  LinkClientSlots[1] = {2, now - 61};  // moves into slot 0 and is not looked at this second
  LinkClientSlots[2] = {3, now - 5};
  RtuChangeQueue[1][0] = 7;  // its queue moves with it
  Tick();
  EXPECT_EQ(LinkClientSlots[0].address, 2u);
  EXPECT_EQ(RtuChangeQueue[0][0], 7u);
  EXPECT_EQ(LinkClientSlots[0].lastRequest, now - 61);
  EXPECT_EQ(LinkClientSlots[1].lastRequest, now - 5);
  EXPECT_EQ(LinkClientSlots[2].address, 0u);
  // This tick is one second later: the moved client has been idle for 62 seconds and goes, while
  // the third, at 6 seconds, moves down to slot 0.
  Tick();  // now the moved one is idle too
  EXPECT_EQ(LinkClientSlots[0].lastRequest, now - 5);
  EXPECT_EQ(LinkClientSlots[1].address, 0u);
}

TEST_F(HousekeepingTest, NoLinkClientSlotMovesWhileTheServerHoldsASlotIndex) {
  const int64_t now = UnixTimeNow() + 1;
  LinkClientSlots[0] = {1, now - 61};  // idle
  LinkClientSlots[1] = {2, now};       // the client being served
  // While this is not zero no slot may move, because the server would then go on with the index of
  // another client.
  LinkSlotsInUse = 1;
  Tick();
  EXPECT_EQ(LinkClientSlots[0].address, 1u);
  EXPECT_EQ(LinkClientSlots[1].address, 2u);
  LinkSlotsInUse = 0;
  Tick();  // the request is over: the idle slot goes
  EXPECT_EQ(LinkClientSlots[0].address, 2u);
  EXPECT_EQ(LinkClientSlots[1].address, 0u);
}

TEST_F(HousekeepingTest, MapDraggingEndsWhenItsCountdownRunsOut) {
  // The map window hears Drag > Disabled (command 128) once, when the countdown runs out.
  int disabled = 0;
  HWND map = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
    if (msg == WM_COMMAND && wParam == 128) ++disabled;
    return 0;
  });
  SetStationWindowHandle(StationWindow::kSiteMap, map);
  // Runs out at tick 3; the three ticks after that show that the command is not sent again.
  MapDragCountdown = 3;
  int seen = 0;
  const auto ticks = TicksWhere(6, [&] {
    const bool fired = disabled > seen;
    seen = disabled;
    return fired;
  });
  EXPECT_EQ(ticks, (std::vector<int>{3}));
  EXPECT_EQ(disabled, 1);
  EXPECT_EQ(MapDragCountdown, 0);
  // The handle is taken out of the registry before the window is destroyed, so no later tick finds
  // a dead window.
  SetStationWindowHandle(StationWindow::kSiteMap, nullptr);
  platform::DestroyWindowHandle(map);
}

TEST_F(HousekeepingTest, AudibleAlarmSoundsAtOnceThenEverySixSeconds) {
  testing_support::TempFolder out;
  setenv("OSSARY_AUDIO_OUT", out.path().c_str(), 1);
  const std::vector<uint8_t> samples(80, 128);
  ASSERT_TRUE(platform::WriteWavFile(platform::JoinPath(MediaFolder, "ding.wav"), platform::WavFormat{},
                                     samples.data(), samples.size()));
  size_t played = 0;
  auto newSound = [&] {
    // A sound counts as played when another WAV file appears in the output folder.
    const size_t now = platform::ListFiles(out.path(), "*.wav").size();
    const bool started = now > played;
    played = now;
    return started;
  };
  AudibleAlarmOption = 1;
  UnackedEventPending = 1;
  PollingDisabled = 1;
  std::vector<int> ticks;
  for (int t = 1; t <= 20; ++t) {
    // The silence also clears the pause. After the sound at tick 13 it stood at 4 by tick 14; left
    // like that, the alarm of tick 18 would not be heard until tick 22.
    if (t == 15) UnackedEventPending = 0;  // acknowledged: the sound ends
    if (t == 18) SystemAlarmAudible = 1;   // a system alarm asks for sound: at once again
    Tick();
    if (newSound()) ticks.push_back(t);
  }
  unsetenv("OSSARY_AUDIO_OUT");
  EXPECT_EQ(ticks, (std::vector<int>{1, 7, 13, 18}));
}

}  // namespace
