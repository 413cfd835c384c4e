/*
 * Checks the status bar through its handle, with the same requests the station sends. Each test
 * creates the bar in the fixture's window, whose 700 pixels give seven parts of 100, then reads
 * parts, texts and icons back. Clicks travel the other way: the bar notifies the window and
 * OnMessage collects the notifications in clicks_. The last test also writes pictures of part 5 to
 * disk.
 */
#include "station/shell/ui/status_bar.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QCoreApplication>
#include <QStatusBar>
#include <array>
#include <cstdlib>
#include <string>
#include <atomic>
#include <thread>

#include "platform/files.h"
#include "station/core/main_window_controls.h"
#include "station/core/ui/widget_test_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

class StatusBarTest : public MainWindowTest {
 protected:
  void TearDown() override {
    // The bar goes before the base class takes the window down, so MainStatusBar does not keep a
    // stale handle for the next test.
    DestroyMainStatusBar();
    MainWindowTest::TearDown();
  }

  void OnMessage(UINT msg, WPARAM, LPARAM lParam) override {
    // Copies the notification, because the bar's own one ends with the call.
    if (msg == WM_NOTIFY) clicks_.push_back(*reinterpret_cast<const StatusBarNotify*>(lParam));
  }

  std::vector<int32_t> Parts() const {
    // Sixteen places are more than the seven parts need; the returned count then cuts the vector
    // to size.
    std::vector<int32_t> edges(16, 0);
    const auto count = SendMessage(MainStatusBar, SB_GETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    edges.resize(static_cast<size_t>(count));
    return edges;
  }
  int Icon(int part) const { return static_cast<int>(SendMessage(MainStatusBar, SB_GETICON, part, 0)); }

  std::vector<StatusBarNotify> clicks_;
};

TEST_F(StatusBarTest, SevenPartsWithTheStartingTextAndIcons) {
  ASSERT_NE(CreateMainStatusBar(handle_), nullptr);
  ASSERT_NE(MainStatusBar, nullptr);
  EXPECT_EQ(window_->statusBar(), shell::WidgetForHandle(MainStatusBar));
  EXPECT_EQ(Parts(), (std::vector<int32_t>{100, 200, 300, 400, 500, 600, -1}));
  EXPECT_EQ(StatusBarText(0), u"Unlimited");
  const std::array<int, 7> icons = {kIconUser, kIconLinkActivity, 0, 0, 0, 0, 0};
  for (int part = 0; part < 7; ++part) {
    EXPECT_EQ(Icon(part), icons[part]) << part;
    if (part > 0) {
      EXPECT_EQ(StatusBarText(part), u"") << part;
    }
  }
}

TEST_F(StatusBarTest, PartsFollowTheClientWidth) {
  CreateMainStatusBar(handle_);
  SetStatusBarParts(MainStatusBar, 100);
  // Each edge is the width times its number divided by 7, rounded down: 100 * 4 / 7 gives 57. The
  // last part keeps -1 and takes the remainder.
  EXPECT_EQ(Parts(), (std::vector<int32_t>{14, 28, 42, 57, 71, 85, -1}));
  window_->resize(1400, 500);
  // The new size reaches the bar through its resize event, so the window must be shown and the
  // events processed before the edges are read.
  window_->show();
  QApplication::processEvents();
  EXPECT_EQ(Parts(), (std::vector<int32_t>{200, 400, 600, 800, 1000, 1200, -1}));
}

TEST_F(StatusBarTest, PartsAreWrittenAndReadByRequests) {
  CreateMainStatusBar(handle_);
  SetStatusBarText(2, u"System Alarm: Faults");
  SetStatusBarIcon(2, kIconFaults);
  EXPECT_EQ(StatusBarText(2), u"System Alarm: Faults");
  // "System Alarm: Faults" has 20 characters; the length leaves out a terminating null.
  EXPECT_EQ(SendMessage(MainStatusBar, SB_GETTEXTLENGTHW, 2, 0), 20);
  EXPECT_EQ(Icon(2), kIconFaults);
  SetStatusBarIcon(2, 0);
  EXPECT_EQ(Icon(2), 0);
  // A part the bar does not have is refused.
  EXPECT_EQ(SendMessage(MainStatusBar, SB_SETTEXTW, 7, reinterpret_cast<LPARAM>(u"x")), FALSE);

  // A worker thread's request waits until the UI thread has handled it.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    SetStatusBarText(5, u"Skywave: Connected");
    SetStatusBarIcon(5, kIconSatelliteConnected);
    done = true;
  });
  while (!done) platform::PumpMessages();
  // Joining before done is set would hang: the worker waits for this thread to answer its
  // requests, which happens in PumpMessages.
  worker.join();
  EXPECT_EQ(StatusBarText(5), u"Skywave: Connected");
  EXPECT_EQ(Icon(5), kIconSatelliteConnected);
}

TEST_F(StatusBarTest, AClickNamesThePart) {
  CreateMainStatusBar(handle_);
  window_->show();
  QApplication::processEvents();
  QWidget* bar = shell::WidgetForHandle(MainStatusBar);
  ASSERT_EQ(bar->width(), 700);
  // x 250 lies between the edges 200 and 300, so part 2 is expected.
  const QPointF at(250, bar->height() / 2.0);
  QMouseEvent release(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // A release without a press is enough, since the bar notifies on the release.
  QApplication::sendEvent(bar, &release);
  ASSERT_EQ(clicks_.size(), 1u);
  EXPECT_EQ(clicks_[0].part, 2u);
  EXPECT_EQ(clicks_[0].code, NM_CLICK);
  EXPECT_EQ(clicks_[0].idFrom, kStatusBarId);
  EXPECT_EQ(clicks_[0].hwndFrom, MainStatusBar);
}

TEST_F(StatusBarTest, DestroyLeavesNoStatusBar) {
  CreateMainStatusBar(handle_);
  HWND first = MainStatusBar;
  CreateMainStatusBar(handle_);
  // The second creation must end the first bar's handle, and the window must be left with a single
  // status bar.
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(window_->findChildren<QStatusBar*>().size(), 1);
  DestroyMainStatusBar();
  EXPECT_EQ(MainStatusBar, nullptr);
  EXPECT_TRUE(window_->findChildren<QStatusBar*>().empty());
  SetStatusBarText(1, u"Acked");  // no status bar: nothing happens
}

// The pictures of the documentation: part 5 with the satellite link up and
// down, into $OSSARY_SCREENSHOTS when set (docs/screenshots/), else a
// temporary folder.
TEST_F(StatusBarTest, RendersTheSatelliteLinkInBothStates) {
  CreateMainStatusBar(handle_);
  window_->show();
  const char* env = std::getenv("OSSARY_SCREENSHOTS");
  testing_support::TempFolder out;
  // An empty variable counts as unset and selects the temporary folder.
  const std::string folder = env != nullptr && *env != '\0' ? std::string(env) : out.path();
  const struct {
    const char16_t* text;
    int icon;
    const char* file;
  } states[] = {{u"Skywave: Connected", kIconSatelliteConnected, "status_bar_satellite_connected.png"},
                {u"Skywave: Disconnected", kIconSatelliteDisconnected, "status_bar_satellite_disconnected.png"}};
  for (const auto& s : states) {
    SetStatusBarText(5, s.text);
    SetStatusBarIcon(5, s.icon);
    QCoreApplication::processEvents();
    EXPECT_EQ(Icon(5), s.icon);
    const std::string png = folder + "/" + s.file;
    ASSERT_TRUE(window_->statusBar()->grab().save(QString::fromStdString(png)));
    // A file size above zero shows that the picture was really written.
    EXPECT_GT(platform::FileSize(png), 0);
  }
  window_->hide();
}

}  // namespace
