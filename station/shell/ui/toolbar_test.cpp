/*
 * Tests the toolbar through a real main window: its layout, the command a click sends, the tool
 * tips, hiding and showing, and creation and destruction. The tests read the bar back through its
 * actions, where an entry with valid data is a button and one without is a gap. Requests from
 * ShowToolbarButton are posted, so a test must pump messages before it can see their effect.
 */
#include "station/shell/ui/toolbar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QHelpEvent>
#include <QToolBar>
#include <QToolButton>

#include "station/core/ui/widget_test_fixture.h"

namespace {

// The bar is destroyed before the base fixture's own teardown, which also frees the image list,
// since that belongs to no widget.
class ToolbarTest : public MainWindowTest {
 protected:
  void TearDown() override {
    DestroyMainToolbar();
    MainWindowTest::TearDown();
  }

  QToolBar* Bar() const { return window_->findChild<QToolBar*>(); }

  // The commands of the toolbar's buttons, left to right; hidden ones as 0.
  std::vector<UINT> Commands() const {
    std::vector<UINT> commands;
    for (QAction* action : Bar()->actions()) {
      if (action->data().isValid()) commands.push_back(action->isVisible() ? action->data().toUInt() : 0);
    }
    return commands;
  }

  // Null when no button has the command; the tests pass only commands from kAllCommands.
  QAction* ActionOf(UINT command) const {
    for (QAction* action : Bar()->actions()) {
      if (action->data().isValid() && action->data().toUInt() == command) return action;
    }
    return nullptr;
  }
};

const std::vector<UINT> kAllCommands = {31, 31197, 138, 30, 31198, 140, 139, 31207, 47, 154, 36160};

TEST_F(ToolbarTest, ElevenButtonsEachAfterAFifteenPixelGap) {
  MainToolbar = CreateMainToolbar(handle_);
  ASSERT_NE(MainToolbar, nullptr);
  ASSERT_NE(Bar(), nullptr);
  EXPECT_EQ(shell::WidgetForHandle(MainToolbar), Bar());
  const QList<QAction*> entries = Bar()->actions();
  // Eleven gaps and eleven buttons: even positions hold gaps, and the position after each holds
  // its button.
  ASSERT_EQ(entries.size(), 22);
  for (int i = 0; i < entries.size(); i += 2) {
    QWidget* gap = Bar()->widgetForAction(entries[i]);
    ASSERT_NE(gap, nullptr);
    EXPECT_EQ(gap->width(), 15) << i;
    EXPECT_FALSE(entries[i]->data().isValid());
    EXPECT_TRUE(entries[i + 1]->isEnabled());
    EXPECT_TRUE(entries[i + 1]->text().isEmpty());
  }
  EXPECT_EQ(Commands(), kAllCommands);
  ASSERT_NE(ToolbarImageList, nullptr);
  ASSERT_EQ(ToolbarImageList->images.size(), 11u);
  for (const QIcon& icon : ToolbarImageList->images) {
    EXPECT_EQ(icon.pixmap(32, 32).size(), QSize(32, 32));
  }
}

TEST_F(ToolbarTest, AButtonSendsItsCommandToTheMainWindow) {
  MainToolbar = CreateMainToolbar(handle_);
  // SendMessage delivers before it returns, so the command is in received_ without pumping
  // messages.
  ActionOf(31198)->trigger();
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].msg, WM_COMMAND);
  EXPECT_EQ(received_[0].wParam, 31198u);
  EXPECT_EQ(received_[0].lParam, reinterpret_cast<LPARAM>(MainToolbar));
}

TEST_F(ToolbarTest, ToolTipsAreTheCurrentUiTexts) {
  MainToolbar = CreateMainToolbar(handle_);
  QWidget* button = Bar()->widgetForAction(ActionOf(36160));
  ASSERT_NE(button, nullptr);
  std::u16string_view replaced = u"Software bijwerken";
  // Overwrites the live text table after the bar was built, so the expected tip can only come from
  // a lookup made when the tip is requested. The zero after the text ends it for UiText, and
  // LoadDefaultStrings puts the table back for later tests.
  std::copy(replaced.begin(), replaced.end(), u_strings[1206]);
  u_strings[1206][replaced.size()] = 0;
  QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(button, &event);
  EXPECT_EQ(ActionOf(36160)->toolTip(), QStringLiteral("Software bijwerken"));
  LoadDefaultStrings();
}

TEST_F(ToolbarTest, HiddenButtonsKeepTheirPlace) {
  MainToolbar = CreateMainToolbar(handle_);
  ShowToolbarButton(MainToolbar, 138, 1);
  EXPECT_EQ(Commands(), kAllCommands);  // posted: nothing changes before the toolbar handles it
  platform::PumpMessages();
  std::vector<UINT> hidden = kAllCommands;
  // Command 138 is the third button, so index 2 reads 0 while the other entries keep their
  // positions.
  hidden[2] = 0;
  EXPECT_EQ(Commands(), hidden);

  ShowToolbarButton(MainToolbar, 138, 2);  // any other mode: nothing
  ShowToolbarButton(MainToolbar, 31, 2);
  platform::PumpMessages();
  EXPECT_EQ(Commands(), hidden);

  ShowToolbarButton(MainToolbar, 138, 0);
  platform::PumpMessages();
  EXPECT_EQ(Commands(), kAllCommands);  // back between 31197 and 30
}

TEST_F(ToolbarTest, CreatingAgainLeavesOneToolbar) {
  MainToolbar = CreateMainToolbar(handle_);
  HWND first = MainToolbar;
  // Left unpumped on purpose: the request is still waiting when its toolbar is replaced, and
  // button 47 of the new bar must stay visible.
  ShowToolbarButton(first, 47, 1);
  MainToolbar = CreateMainToolbar(handle_);
  EXPECT_NE(MainToolbar, first);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(window_->findChildren<QToolBar*>().size(), 1);
  platform::PumpMessages();  // the request to the old toolbar went with it
  EXPECT_EQ(Commands(), kAllCommands);

  DestroyMainToolbar();
  EXPECT_EQ(MainToolbar, nullptr);
  EXPECT_EQ(ToolbarImageList, nullptr);
  EXPECT_TRUE(window_->findChildren<QToolBar*>().empty());
  DestroyMainToolbar();  // nothing left to destroy
}

TEST_F(ToolbarTest, NoParentNoToolbar) {
  // A valid window handle with no widget behind it, which makes WidgetForHandle return null and
  // creation stop before any images are made.
  HWND unregistered = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  EXPECT_EQ(CreateMainToolbar(unregistered), nullptr);
  EXPECT_EQ(ToolbarImageList, nullptr);
  ShowToolbarButton(nullptr, 138, 1);  // does nothing
  platform::DestroyWindowHandle(unregistered);
}

}  // namespace
