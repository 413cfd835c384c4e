/*
 * Runs the real Qt loop and ends it through the station's own quit message, so the exit code shows
 * that the message came through. Timers, a post from a worker thread and a modal dialog are each
 * tried this way.
 */
#include "station/shell/ui/qt_message_loop.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>
#include <thread>

#include "platform/messages.h"
#include "station/shell/ui/shell_test_station.h"
#include "tests/support/fake_clock.h"

namespace {

constexpr UINT kFromWorker = WM_USER + 100;

class QtMessageLoopTest : public ::testing::Test {
 protected:
  QtMessageLoopTest() { shell_testing::EnsureQApplication(); }
  // The adapter is a global that keeps its quit code and pumps nothing once it has one, so the
  // next test needs a fresh one.
  ~QtMessageLoopTest() override { shell::RemoveQtMessageLoop(); }
};

// Global because the timer callback captures nothing.
int g_ticks = 0;

TEST_F(QtMessageLoopTest, StationTimersRunFromQtsLoopAndTheQuitCodeEndsIt) {
  testing_support::FakeClock clock;
  g_ticks = 0;
  const HWND hwnd = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  SetTimer(hwnd, 1, 100, [](HWND, UINT, UINT_PTR, DWORD) {
    // The third tick quits with 7, so a count of exactly 3 also shows that no tick follows the
    // quit.
    if (++g_ticks == 3) PostQuitMessage(7);
  });
  shell::InstallQtMessageLoop();
  // Each time Qt's loop is idle the fake clock moves on by one period; the
  // adapter wakes for the timer that fell due.
  QTimer mover;
  QObject::connect(&mover, &QTimer::timeout, [&] { clock.AdvanceMillis(100); });
  mover.start(0);
  EXPECT_EQ(shell::RunQtMessageLoop(), 7);
  EXPECT_EQ(g_ticks, 3);
  platform::DestroyWindowHandle(hwnd);
}

TEST_F(QtMessageLoopTest, MessagePostedFromAnotherThreadReachesItsWindow) {
  const HWND hwnd = platform::CreateWindowHandle([](HWND, UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
    if (msg == kFromWorker) PostQuitMessage(static_cast<int>(wParam));
    return 0;
  });
  shell::InstallQtMessageLoop();
  // The post may come before or after the loop starts. Run schedules a pump first, so an early
  // message is still handled.
  std::thread worker([hwnd] { PostMessage(hwnd, kFromWorker, 42, 0); });
  EXPECT_EQ(shell::RunQtMessageLoop(), 42);
  worker.join();
  platform::DestroyWindowHandle(hwnd);
}

// Inside the main loop only a loop above it counts as nested: a modal dialog's.
TEST_F(QtMessageLoopTest, ALoopAboveTheMainLoopIsNested) {
  bool atMain = true;
  bool inDialog = false;
  QTimer::singleShot(0, [&] {
    atMain = shell::InNestedEventLoop();
    QDialog dialog;
    // Fires inside dialog.exec(), where the loop level is 2 against a main level of 1.
    QTimer::singleShot(0, &dialog, [&] {
      inDialog = shell::InNestedEventLoop();
      dialog.done(0);
    });
    dialog.exec();
    PostQuitMessage(3);
  });
  shell::InstallQtMessageLoop();
  EXPECT_EQ(shell::RunQtMessageLoop(), 3);
  EXPECT_FALSE(atMain);
  EXPECT_TRUE(inDialog);
  // Run has restored the main level to 0 and no loop is running, so 0 > 0 is false.
  EXPECT_FALSE(shell::InNestedEventLoop());
}

}  // namespace
