/*
 * Drives the level test window as a user and the station would, finding widgets by control id and
 * sending messages to its handle. Open goes through ShowLevelTestWindow, so the tests also cover
 * its reuse of a visible window. One test follows a whole exchange from click to queued frame,
 * decoded reply and closing; the other saves a picture of the filled window. Each ends by closing
 * the window and flushing its deferred deletion, so that none is left for the next test.
 */
#include "station/rtuconfig/ui/level_test_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <cstring>
#include <string>

#include "station/core/ui/station_windows.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/core/ui_strings.h"
#include "platform/files.h"
#include "station/rtuconfig/level_test_station.h"
#include "tests/support/temp_folder.h"

namespace {


class LevelTestWindowTest : public LevelTestStation {
 protected:
  void SetUp() override {
    // Widgets cannot be built before the application object exists.
    EnsureQtApplication();
    LevelTestStation::SetUp();
    SetLevelTestWindowHandle(nullptr);  // the window below registers itself
  }
  // Returns the first visible level test window, so a hidden one awaiting deletion is not picked
  // up.
  static LevelTestWindow* Open() {
    ShowLevelTestWindow(nullptr);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* window = dynamic_cast<LevelTestWindow*>(w); window != nullptr && window->isVisible()) return window;
    }
    return nullptr;
  }
  template <typename W>
  static W* Find(QWidget* window, int id) {
    return window->findChild<W*>(QString::number(id));
  }
};

TEST_F(LevelTestWindowTest, StartTestSendsTheTestAndTheReplyShowsItsLevel) {
  LevelTestWindow* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(StationWindowHandle(StationWindow::kLevelTest), w->handle());
  EXPECT_EQ(LevelTestWindowHandle(), w->handle());
  EXPECT_EQ(w->windowTitle(), QString::fromUtf16(u_strings[7]));
  EXPECT_EQ(Find<QPushButton>(w, 26000)->text(), QString::fromUtf16(u_strings[616]));
  EXPECT_EQ(Find<QPushButton>(w, 26001)->text(), QString::fromUtf16(u_strings[6]));
  EXPECT_EQ(Find<QLabel>(w, 31132)->text(), QString::fromUtf16(u_strings[618]));
  EXPECT_EQ(Find<QLineEdit>(w, 26002)->maxLength(), 4);
  EXPECT_TRUE(Find<QLineEdit>(w, 26004)->isReadOnly());
  EXPECT_EQ(Open(), w);  // a second command shows the same window

  // Stale text is planted so that the check after the click proves Start clears the field.
  Find<QLineEdit>(w, 26004)->setText(QStringLiteral("old"));
  Find<QLineEdit>(w, 26003)->setText(QStringLiteral("12"));
  Find<QPushButton>(w, 26000)->click();
  EXPECT_EQ(Find<QLineEdit>(w, 26004)->text(), QString());
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(Entry(0).kind, 7);
  DecodedLinkFrame reply{};
  // The reply carries the address typed above, 12, as the three digits 012.
  std::memcpy(reply.address + 10, "012", 3);
  reply.info[0] = 21;
  reply.info[5] = 120;
  RtuConfigReplies().levelTestReply(&reply);
  // The text is there as soon as the reply handler returns, without events being processed in
  // between.
  EXPECT_EQ(Find<QLineEdit>(w, 26004)->text(), QStringLiteral(" 3.0"));

  // The main window's close command destroys it.
  SendMessage(w->handle(), WM_COMMAND, 26001, 0);
  // The globals are cleared while the message is handled, before the object itself is deleted.
  EXPECT_EQ(StationWindowHandle(StationWindow::kLevelTest), nullptr);
  EXPECT_EQ(LevelTestWindowHandle(), nullptr);
  // No event loop runs here, so the deletion posted by deleteLater has to be delivered by hand.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(LevelTestWindowTest, RendersScreenshot) {
  LevelTestWindow* w = Open();
  ASSERT_NE(w, nullptr);
  Find<QLineEdit>(w, 26002)->setText(QStringLiteral("5"));
  Find<QLineEdit>(w, 26003)->setText(QStringLiteral("12"));
  // Read-only blocks typing, not setText.
  Find<QLineEdit>(w, 26004)->setText(QStringLiteral("17.0"));
  QApplication::processEvents();
  const char* env = std::getenv("OSSARY_SCREENSHOTS");
  testing_support::TempFolder shots;
  // An unset or empty variable sends the picture to the temporary folder.
  const std::string path = (env != nullptr && *env != '\0' ? std::string(env) : shots.path()) + "/sinad.png";
  EXPECT_TRUE(w->grab().save(QString::fromStdString(path), "PNG"));
  EXPECT_GT(platform::FileSize(path), 0);
  SendMessage(w->handle(), WM_CLOSE, 0, 0);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
