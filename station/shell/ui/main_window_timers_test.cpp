/*
 * Checks the timer tables against literal periods, then arms and kills them on a real window
 * handle under a fake clock. The time left until the next timer shows which ones are still armed.
 */
#include "station/shell/ui/main_window_timers.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/messages.h"
#include "tests/support/fake_clock.h"

namespace {

std::map<UINT_PTR, UINT> Periods(std::span<const MainWindowTimer> timers) {
  std::map<UINT_PTR, UINT> out;
  for (const MainWindowTimer& t : timers) {
    EXPECT_NE(t.proc, nullptr) << t.id;
    // The map sorts by identifier, so the comparison does not depend on the row order in the
    // tables.
    out[t.id] = t.periodMs;
  }
  return out;
}

TEST(MainWindowTimersTest, TableGivesEachTimerItsPeriod) {
  EXPECT_EQ(Periods(ServerTimers()),
            (std::map<UINT_PTR, UINT>{{1, 25}, {2, 25}, {3, 60}, {9, 25}, {11, 1000}, {14, 5000}, {15, 50}}));
  EXPECT_EQ(Periods(CommonTimers()), (std::map<UINT_PTR, UINT>{{4, 1000}, {6, 1000}, {7, 1000}}));
  EXPECT_EQ(StartStopTimer().id, 16u);
  EXPECT_EQ(StartStopTimer().periodMs, 100u);
}

TEST(MainWindowTimersTest, ArmingAndKillingFollowTheGroups) {
  testing_support::FakeClock clock;
  const HWND hwnd = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  ArmTimers(hwnd, CommonTimers());
  EXPECT_EQ(platform::MillisUntilNextTimer(), 1000u);
  ArmClientPollTimer(hwnd, 5);  // five steps per 5-second refresh
  clock.AdvanceMillis(999);
  EXPECT_EQ(platform::MillisUntilNextTimer(), 1u);
  KillTimers(hwnd, CommonTimers());
  EXPECT_EQ(platform::MillisUntilNextTimer(), 1u);  // timer 12 is due at 1000 ms too
  // KillTimer returns TRUE for a timer that exists, so the group kill above left timer 12 alone.
  // That nothing is pending afterwards shows the group itself is gone.
  EXPECT_TRUE(KillTimer(hwnd, kClientPollTimer));
  EXPECT_FALSE(platform::MillisUntilNextTimer().has_value());
  platform::DestroyWindowHandle(hwnd);
}

}  // namespace
