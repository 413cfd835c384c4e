/*
 * Checks that a settings record run as a remote base update reaches the shell's polling globals
 * and both settings windows. Two window handles log the messages they get, the hooks are
 * registered, and a changed copy of the record is sent through the executor. Globals and hooks are
 * shared by the whole test process, so the test resets them at the end.
 */
#include "station/shell/ui/settings_update_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/messages.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui/station_windows.h"
#include "station/network/remote_requests.h"
#include "station/shell/ui/housekeeping.h"
#include "station/shell/ui/shell_test_station.h"
#include "station/shell/ui/site_map_window.h"
#include "tests/support/fake_clock.h"

namespace {

TEST(SettingsUpdateHooks, ASettingsRecordFromAClientReachesTheShellsCopiesAndWindows) {
  shell_testing::TempShellStation station;
  testing_support::FakeClock clock;
  auto settings = std::make_unique<BaseRecord>();
  ActiveSettings = settings.get();
  // A full-size base.dat is on disk before the request runs, with the same bytes as the active
  // settings.
  ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "base.dat"),
                                        std::string(reinterpret_cast<const char*>(settings.get()), sizeof(BaseRecord))));
  std::vector<std::pair<UINT, WPARAM>> setupGot, mapGot;
  HWND setup = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
    setupGot.emplace_back(msg, w);
    return 0;
  });
  HWND map = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
    mapGot.emplace_back(msg, w);
    return 0;
  });
  SetStationWindowHandle(StationWindow::kSystemSetup, setup);
  SetStationWindowHandle(StationWindow::kSiteMap, map);
  ContinuousPolling = 0;
  QuietTestPolling = 0;
  RegisterSettingsUpdateHooks();

  auto received = std::make_unique<BaseRecord>(*settings);
  // 5 rather than 1 shows that the flag is reduced to 1 on its way to the global.
  received->continuousPolling = 5;
  received->quietTestPolling = 1;
  std::strcpy(received->rtuPollIntervalText, "15");
  std::strcpy(received->repeaterPollIntervalText, "2");
  // The request carries the record's address as an integer; the unique_ptr still owns the record
  // and frees it after the test.
  RunRemoteRequest(reinterpret_cast<uintptr_t>(received.get()), kRemoteActionBaseUpdate);

  EXPECT_EQ(ContinuousPolling, 1u);
  EXPECT_EQ(QuietTestPolling, 1);
  EXPECT_EQ(RtuPollCountdown, 900);
  EXPECT_EQ(RepeaterPollCountdown, 120);
  // Comparing whole vectors also fails on a repeated or an extra message.
  EXPECT_EQ(setupGot, (std::vector<std::pair<UINT, WPARAM>>{{WM_USER + 1, 0}}));
  EXPECT_EQ(mapGot, (std::vector<std::pair<UINT, WPARAM>>{{WM_COMMAND, kMapCmdReload}}));

  SetSettingsUpdateHooks(nullptr);
  SetStationWindowHandle(StationWindow::kSystemSetup, nullptr);
  SetStationWindowHandle(StationWindow::kSiteMap, nullptr);
  platform::DestroyWindowHandle(setup);
  platform::DestroyWindowHandle(map);
  // The record dies with this test, so the global must not keep its address.
  ActiveSettings = nullptr;
  ContinuousPolling = 0;
  QuietTestPolling = 0;
  ResetHousekeepingState();
}

}  // namespace
