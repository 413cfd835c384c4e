/*
 * Tests the Command Log window and the Last Communication Times dialog on log and RTU data that
 * the tests set up. The Command Log is modeless, so its tests open it, log events and pump the
 * posted messages to see the refill. The other dialog blocks its caller, so its checks run in a
 * callback registered before it starts.
 */
#include "station/logs/ui/command_log_window.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include "station/activation/ui/modal_answers_test_support.h"
#include "station/logs/log_window_rows.h"
#include "station/logs/ui/log_windows_test_fixture.h"

namespace logs_ui_test {
namespace {

using logs_ui::CommandLogDialog;
using logs_ui::LastCommDialog;
using logs_ui::OpenCommandLogDialog;

class CommandLogWindowTest : public LogWindowsTest {
 protected:
  CommandLogDialog& Open() {
    ShowCommandLogWindow();
    CommandLogDialog* dialog = OpenCommandLogDialog();
    EXPECT_NE(dialog, nullptr);
    return *dialog;
  }
  static QStringList Lines(CommandLogDialog& w) {
    QStringList lines;
    for (int i = 0; i < w.List()->count(); ++i) lines << w.List()->item(i)->text();
    return lines;
  }
  static uint32_t Colour(CommandLogDialog& w, int row) {
    return w.List()->item(row)->data(logs_ui::kCommandLogColourRole).toUInt();
  }
};

TEST_F(CommandLogWindowTest, ListsTheActivationsInTheirColours) {
  WriteLog({Record(1, 16, 1, u"Activation, Wail", "Z3"), Record(2, 2, 0, u"Power Fail", "017"),
            Record(3, 16, 1, u"Activation, Cancel", "907", 1), Record(4, 32, 2, u"Poll Request", "017")});
  CommandLogDialog& w = Open();
  EXPECT_EQ(CommandLogWindow.load(), w.Handle());
  EXPECT_EQ(w.windowTitle(), "Command Log");
  EXPECT_EQ(Lines(w), (QStringList{"03/15/26 12:00:01 Z3, Activation, Wail ",
                                   "03/15/26 12:00:03 907, Activation, Cancel "}));
  // Both lines are event 16, so the event number alone does not decide a line's colour.
  EXPECT_EQ(Colour(w, 0), LogRgb(208, 101, 220));
  EXPECT_EQ(Colour(w, 1), LogRgb(0, 200, 200));
  EXPECT_EQ(w.List()->currentRow(), 1);  // the last line
  EXPECT_EQ(AlarmLogCount.load(), 4u);   // every record of the file
}

TEST_F(CommandLogWindowTest, EmptyLogOpensAnEmptyListAndEachActivationRefillsIt) {
  CommandLogDialog& w = Open();
  EXPECT_EQ(w.List()->count(), 0);
  // The event only posts the refill, so the list stays empty until the queue is pumped; the check
  // in between proves that logging does not touch the widget directly.
  LogSystemEvent(16, 5, 255, nullptr, 0, 0, nullptr);  // posts the refill
  EXPECT_EQ(w.List()->count(), 0);
  platform::PumpMessages();
  ASSERT_EQ(w.List()->count(), 1);
  EXPECT_TRUE(w.List()->item(0)->text().endsWith("Activation, Quiet Test "));

  // A second request refills and raises the same window.
  const QPoint place = w.pos();
  ShowCommandLogWindow();
  EXPECT_EQ(OpenCommandLogDialog(), &w);
  EXPECT_EQ(w.pos(), place);
  LogSystemEvent(2, 12, 0, nullptr, 0, 0, nullptr);  // no activation: no line
  platform::PumpMessages();
  EXPECT_EQ(w.List()->count(), 1);

  // SendMessage runs the close at once and clears the global handle, while the widget itself goes
  // when the deferred deletes are flushed. Do not use w after that.
  SendMessage(w.Handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(CommandLogWindow.load(), nullptr);
  FlushDeletes();
  EXPECT_EQ(OpenCommandLogDialog(), nullptr);
}

TEST_F(CommandLogWindowTest, LastCommunicationTimesShowsTheConfiguredChannelsOnly) {
  settings_->channels[0].mode = 1;
  settings_->channels[2].mode = 2;  // channel 2 disabled, 4 the START/STOP link
  settings_->channels[3].mode = 8;
  RtuCount = 320;
  std::string bytes(static_cast<size_t>(RtuCount) * kRtuRecordSize, '\0');
  for (uint32_t i = 0; i < RtuCount; ++i) {
    const SYSTEMTIME t{2026, 3, 0, 15, 9, 30, static_cast<uint16_t>(i % 60), 0};
    // The times are 16-byte SYSTEMTIME entries, one per channel, so 16 * 2 skips channels 1 and 2
    // and fills channel 3 alone.
    std::memcpy(bytes.data() + static_cast<size_t>(i) * kRtuRecordSize + 26844 + 16 * 2, &t, sizeof t);
  }
  ASSERT_TRUE(platform::WriteFileAtomic(DataFile("rtu.dat"), bytes));

  bool checked = false;
  // Registered first, because RunLastCommDialog returns only once the dialog has ended. The flag
  // checked proves that the callback ran as far as the Quit click.
  activation_test::WhenModalOpen<LastCommDialog>([&](LastCommDialog& d) {
    QTreeWidget* list = d.List();
    EXPECT_EQ(d.windowTitle(), "RTU Last Communication Times");
    ASSERT_EQ(list->columnCount(), 3);
    EXPECT_EQ(list->headerItem()->text(0), "RTU#");
    EXPECT_TRUE(list->headerItem()->text(1).startsWith("  Ch1 "));
    EXPECT_TRUE(list->headerItem()->text(2).startsWith("  Ch3 "));
    EXPECT_EQ(list->header()->sectionSize(0), 55);
    EXPECT_EQ(list->header()->sectionSize(2), 150);
    EXPECT_TRUE(list->header()->sectionsMovable());
    ASSERT_EQ(list->topLevelItemCount(), 320 - 17);  // no group addresses 300 to 316
    // Rows 0 to 298 hold addresses 1 to 299, and 300 to 316 are left out, so row 299 is address
    // 317. Its record has index 316, and 316 % 60 gives the 16 seconds expected below.
    EXPECT_EQ(list->topLevelItem(299)->text(0), "317");
    EXPECT_EQ(list->topLevelItem(299)->text(2), "03-15-2026  09:30:16");  // channel 3's own time
    EXPECT_EQ(list->topLevelItem(299)->text(1), "00-00-0000  00:00:00");
    // Moving or minimising from the system menu is ignored; Quit ends it.
    SendMessage(d.Handle(), WM_SYSCOMMAND, 0xF010, 0);
    SendMessage(d.Handle(), WM_SYSCOMMAND, 0xF020, 0);
    EXPECT_TRUE(d.isVisible());
    checked = true;
    d.QuitButton()->click();
  });
  EXPECT_EQ(RunLastCommDialog(mainHandle_), 0);
  EXPECT_TRUE(checked);
  EXPECT_EQ(logs_ui::OpenLastCommDialog(), nullptr);
}

}  // namespace
}  // namespace logs_ui_test
