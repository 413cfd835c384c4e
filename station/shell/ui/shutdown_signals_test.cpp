/*
 * Raises a real SIGTERM or SIGINT in the test process and checks that exactly one shutdown request
 * reaches the main window's handler. The steps follow the signal's path: install, raise, one turn
 * of the Qt event loop, then a pump of the posted messages.
 */
#include "station/shell/ui/shutdown_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <csignal>

#include "platform/messages.h"
#include "station/core/station_globals.h"
#include "station/shell/ui/main_window.h"
#include "station/shell/ui/shell_test_station.h"

namespace {

int g_requests = 0;

class ShutdownSignalsTest : public ::testing::TestWithParam<int> {};

TEST_P(ShutdownSignalsTest, SignalPostsTheInternalShutdownRequest) {
  shell_testing::EnsureQApplication();
  // Both parameter runs share this counter, so each starts it from 0.
  g_requests = 0;
  MainWindow = platform::CreateWindowHandle([](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == kShutdownRequestMessage) ++g_requests;
    return 0;
  });
  shell::InstallShutdownSignals();
  ASSERT_EQ(std::raise(GetParam()), 0);  // the process goes on: only a byte was written
  // Blocks until the event loop has something to handle, the pipe's notifier; the pump below then
  // delivers the message it posted.
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  platform::PumpMessages();
  EXPECT_EQ(g_requests, 1);
  shell::RemoveShutdownSignals();
  platform::DestroyWindowHandle(MainWindow);
  MainWindow = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Signals, ShutdownSignalsTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? std::string("term") : std::string("int"); });

}  // namespace
