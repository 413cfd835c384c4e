/*
 * Tests the System Alarm window from outside, through its handle, its buttons and the rows of its
 * list. Each test installs the same three alarms first, opens the window by the function the
 * station itself uses, and compares whole rows as text together with their colour word. Raises and
 * resets reach the list by a posted refresh, so Settle has to run before rows are compared. The
 * globals behind the window, such as its handle, the audible flag and the client flag, are shared
 * by the tests.
 */
#include "station/logs/ui/system_alarm_window.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QPushButton>
#include <QTreeWidget>

#include "platform/messages.h"
#include "station/activation/alert_assist_run.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/status_list_colors.h"
#include "station/logs/system_alarm_evaluation.h"
#include "station/logs/ui/system_alarm_ui_test_fixture.h"
#include "station/shell/ui/main_menu.h"
#include "tests/support/link_command_recorder.h"

namespace {

class SystemAlarmWindowTest : public SystemAlarmUiTest {
 protected:
  void TearDown() override {
    // A test may end with the window still open; it is closed here before the base fixture takes
    // down what the window reads. The pointer is null when the test closed the window itself.
    if (SystemAlarmWindowDialog* w = OpenSystemAlarmWindow()) SendMessage(w->Handle(), WM_CLOSE, 0, 0);
    Settle();
    SystemAlarmUiTest::TearDown();
  }
  // Three alarms; the second watches RTUs 5 and 9 for power faults.
  void InstallThree() {
    auto a = Definition(u"North"), b = Definition(u"Flood"), c = Definition(u"South");
    Select(*b, {5, 9});
    b->faultMask = kFaultPower;
    // One site in fault is enough, so a power fault at RTU 5 alone raises this alarm although it
    // watches two RTUs.
    b->siteThreshold = 1;
    b->options = kOptionAudible;
    // This alarm depends on a station condition and on no RTU, so its RTU column stays empty even
    // while it is active.
    c->conditionMask = kConditionWatchdog;
    Install({a.get(), b.get(), c.get()});
  }
  // Uses EXPECT because gtest's ASSERT macros need a function that returns void.
  SystemAlarmWindowDialog& Open() {
    EXPECT_NE(ShowSystemAlarmWindow(nullptr), 0);
    SystemAlarmWindowDialog* w = OpenSystemAlarmWindow();
    EXPECT_NE(w, nullptr);
    return *w;
  }
  // Column texts and the colour word of row i.
  static std::vector<QString> Row(const SystemAlarmWindowDialog& w, int i) {
    // The colour word is put in hexadecimal without a prefix: 0x3333 reads "3333", the word of an
    // idle alarm in these tests, and 0x2222 reads "2222", that of an active one.
    const QTreeWidgetItem* item = w.List()->topLevelItem(i);
    return {item->text(0), item->text(1), item->text(2), item->text(3),
            QString::number(item->data(0, kStatusItemDataRole).toUInt(), 16)};
  }
  void Click(const SystemAlarmWindowDialog& w, int id) { w.Button(id)->click(); }
};

TEST_F(SystemAlarmWindowTest, TheListShowsTheAlarmsAfterRaisesAndFollowsTheirResets) {
  InstallThree();
  SystemAlarmWindowDialog& w = Open();
  EXPECT_EQ(SystemAlarmWindow.load(), w.Handle());
  EXPECT_EQ(w.windowTitle(), "System Alarm");
  ASSERT_EQ(w.List()->topLevelItemCount(), 3);
  EXPECT_EQ(w.List()->headerItem()->text(3), "Faults");
  // The first column counts from one, so row 1 shows "02".
  EXPECT_EQ(Row(w, 1), (std::vector<QString>{"02", "Flood", "", "", "3333"}));

  // A power failure at RTU 5 and a lost watchdog raise the second and third alarms.
  ASSERT_TRUE(RaiseByRtu(5));
  ASSERT_TRUE(RaiseByWatchdog());
  Settle();  // the raise posts the refresh
  EXPECT_EQ(Row(w, 1), (std::vector<QString>{"02", "Flood", "005", "Power", "2222"}));
  EXPECT_EQ(Row(w, 2), (std::vector<QString>{"03", "South", "", "Watchdog", "2222"}));
  EXPECT_EQ(SystemAlarmAudible.load(), 1);

  // Stop Audible Alarm: silent, still red; a refresh does not sound again.
  Click(w, kStopAudibleAlarmId);
  // Checked without Settle, so the button has to silence the alarm within the click.
  EXPECT_EQ(SystemAlarmAudible.load(), 0);
  // SendMessage returns only after the window procedure has run, so this refresh is complete
  // before the next check.
  SendMessage(w.Handle(), kSystemAlarmRefreshMessage, 0, 0);
  EXPECT_EQ(SystemAlarmAudible.load(), 0);
  EXPECT_EQ(Row(w, 1)[4], "2222");

  // Reset Selected on the third; a double-click on the second.
  w.List()->topLevelItem(2)->setSelected(true);
  Click(w, kResetSelectedAlarmsId);
  Settle();
  EXPECT_EQ(Row(w, 2), (std::vector<QString>{"03", "South", "", "", "3333"}));
  EXPECT_EQ(Row(w, 1)[4], "2222");
  w.List()->clearSelection();
  w.List()->topLevelItem(1)->setSelected(true);
  // The notification carries the list id and the code but no row; the selection made just before
  // decides which alarm is reset.
  SendMessage(w.Handle(), WM_NOTIFY, kSystemAlarmListId, static_cast<LPARAM>(kListDoubleClick));
  Settle();
  EXPECT_EQ(Row(w, 1), (std::vector<QString>{"02", "Flood", "", "", "3333"}));
  // Alarm indexes count from zero, so 1 is "Flood". This checks the alarm's own state and not only
  // its row.
  EXPECT_FALSE(IsActive(1));
}

TEST_F(SystemAlarmWindowTest, ResetAllResetsEveryAlarmAndPublishesTheActiveOnes) {
  InstallThree();
  ASSERT_TRUE(RaiseByWatchdog());
  // Discards the notices made by the raise, so that the calls taken later come from Reset All
  // alone.
  TakeNoticeCalls();
  SystemAlarmWindowDialog& w = Open();
  Click(w, kResetAllAlarmsId);
  Settle();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Row(w, i)[4], "3333") << i;
  const NoticeCalls calls = TakeNoticeCalls();
  // Only the third alarm was active, so a reset of all three publishes one notice, for index 2;
  // the two idle alarms publish nothing.
  ASSERT_EQ(calls.publishes.size(), 1u);
  EXPECT_EQ(calls.publishes[0].index, 2u);
  EXPECT_EQ(calls.publishes[0].change, 5u);
}

TEST_F(SystemAlarmWindowTest, OneWindowAtATimeClosedByQuitOrWhenItsFilesAreMissing) {
  InstallThree();
  SystemAlarmCount = 1;  // as after a client's upload: the opening counts again
  SystemAlarmWindowDialog& w = Open();
  EXPECT_EQ(w.List()->topLevelItemCount(), 3);
  EXPECT_NE(ShowSystemAlarmWindow(nullptr), 0);
  EXPECT_EQ(OpenSystemAlarmWindow(), &w);
  Click(w, kSystemAlarmQuitId);
  // The handle and the pointer are already null when the click returns, with no Settle in between.
  EXPECT_EQ(SystemAlarmWindow.load(), nullptr);
  EXPECT_EQ(OpenSystemAlarmWindow(), nullptr);
  Settle();

  // With the status file gone the opening has to return 0 and leave no handle behind.
  std::remove(SystemAlarmStatusPath().c_str());
  EXPECT_EQ(ShowSystemAlarmWindow(nullptr), 0);
  EXPECT_EQ(SystemAlarmWindow.load(), nullptr);
  Settle();
}

// The touch-screen wizard's path: the main window's command 162 opens the
// window with the main window as parent; a second call focuses it.
TEST_F(SystemAlarmWindowTest, TheWizardOpensTheWindowOverTheMainWindow) {
  InstallThree();
  QMainWindow main;
  // A stand-alone handle takes the main window's place; it forwards WM_COMMAND and answers every
  // other message with 0.
  const HWND mainHandle = platform::CreateWindowHandle([](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    return msg == WM_COMMAND ? MainWindowCommand(h, w, l) : 0;
  });
  // Ties the handle to the widget, which is how the dialog gets &main as its parent from a mere
  // HWND.
  shell::RegisterWidgetHandle(mainHandle, &main);
  MainWindow = mainHandle;
  ShowWizardSystemAlarmWindow();
  SystemAlarmWindowDialog* w = OpenSystemAlarmWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->parentWidget(), &main);
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(w->isModal());
  ShowWizardSystemAlarmWindow();
  EXPECT_EQ(OpenSystemAlarmWindow(), w);
  // Closed while main still exists, since a Qt parent deletes its children when it goes out of
  // scope.
  SendMessage(w->Handle(), WM_CLOSE, 0, 0);
  Settle();
  // The global is cleared before the handle is destroyed, so it does not refer to a dead handle.
  MainWindow = nullptr;
  shell::RegisterWidgetHandle(mainHandle, nullptr);
  platform::DestroyWindowHandle(mainHandle);
}

TEST_F(SystemAlarmWindowTest, AClientStationFetchesTheServersFilesFirst) {
  InstallThree();
  IsClientStation = 1;
  // Empties the recorder, so that the requests taken below start with those of the opening.
  TakeLinkCommandRequests();
  Open();
  const auto requests = TakeLinkCommandRequests();
  // The first two requests and their order are fixed, status file before definitions; further
  // requests may follow.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].command, kLinkGetFile);
  EXPECT_EQ(requests[0].argument, "SystemAlarmStatus.dat");
  EXPECT_EQ(requests[1].command, kLinkGetFile);
  EXPECT_EQ(requests[1].argument, "SystemAlarm.dat");
  // A reset there changes the local copy, which the indicators' refresh sends.
  SystemAlarmWindowDialog* w = OpenSystemAlarmWindow();
  Click(*w, kResetAllAlarmsId);
  const auto sent = TakeLinkCommandRequests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().command, kLinkSendFile);
  EXPECT_EQ(sent.back().argument, "SystemAlarmStatus.dat");
}

}  // namespace
