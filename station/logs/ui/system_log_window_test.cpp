/*
 * Drives the system log dialog through window messages, as its operator and the logging code
 * would, and then checks the list, the log file and the shared globals. A test typically prepares
 * the records first, opens the window through ShowSystemLogWindow and sends commands to the handle
 * held in SystemLogWindow. The window belongs to the test's own thread, so posted messages and
 * those sent by worker threads take effect only while the test pumps. A test with a worker that
 * logs must therefore pump before it joins.
 */
#include "station/logs/ui/system_log_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <atomic>
#include <set>
#include <thread>

#include "station/logs/log_window_rows.h"
#include "station/logs/ui/log_windows_test_fixture.h"
#include "tests/support/link_command_recorder.h"

namespace logs_ui_test {
namespace {

using logs_ui::OpenSystemLogDialog;
using logs_ui::SystemLogDialog;

class SystemLogWindowTest : public LogWindowsTest {
 protected:
  // Goes through the program's own entry point, so that SystemLogWindow and OpenSystemLogDialog()
  // are set as they are in use. The caller gets a reference and does not own the dialog.
  SystemLogDialog& Open() {
    EXPECT_EQ(ShowSystemLogWindow(mainHandle_), 1);
    SystemLogDialog* dialog = OpenSystemLogDialog();
    EXPECT_NE(dialog, nullptr);
    return *dialog;
  }
  // Reads the handle afresh on each call, so it reaches whichever window is registered at that
  // moment. SendMessage returns after the command has run, so a check can follow directly.
  void Command(int id) { SendMessage(SystemLogWindow.load(), WM_COMMAND, id, 0); }
  static QString Cell(SystemLogDialog& w, int row, int column) {
    return w.Model()->index(row, column).data().toString();
  }
  // Reads the packed colour from column 0 through the window's own role; a row without that role
  // would read as 0.
  static uint32_t Colour(SystemLogDialog& w, int row) {
    return w.Model()->index(row, 0).data(logs_ui::kSystemLogColourRole).toUInt();
  }
  // Pumps the message layer until done is set (a worker waits in SendMessage).
  static void PumpUntil(const std::atomic<bool>& done) {
    while (!done.load()) platform::PumpMessages();
    // One more pass takes what was queued between the loop's last pump and the moment done was
    // seen.
    platform::PumpMessages();
  }
};

TEST_F(SystemLogWindowTest, OpensWithEveryRecordAsAColouredRow) {
  // The third argument is the state: 0 is listed as Unacked, 1 as Acked and 2 as Reset. The third
  // record also has state 0, but with 37 as its second argument it is expected to show an empty
  // state cell and black text.
  WriteLog({Record(1, 2, 0, u"Power Fail", "017"), Record(2, 16, 1, u"Activation, Wail", "Z3", 1),
            Record(3, 37, 0, u"Operator note"), Record(4, 5, 2, u"Power Normal", "017")});
  SystemLogDialog& w = Open();
  EXPECT_EQ(SystemLogWindow.load(), w.Handle());
  EXPECT_EQ(w.windowTitle(), "System Log");
  ASSERT_EQ(w.Model()->rowCount(), 4);
  EXPECT_EQ(AlarmLogCount.load(), 4u);
  const QStringList first{"0000001", "03/15/26 12:00:01", "017", "Power Fail", "Unacked"};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(Cell(w, 0, c), first[c]);
  EXPECT_EQ(Cell(w, 1, 4), "Acked");
  EXPECT_EQ(Cell(w, 2, 4), "");
  EXPECT_EQ(Cell(w, 3, 4), "Reset");
  EXPECT_EQ(Colour(w, 0), LogRgb(255, 0, 0));
  EXPECT_EQ(Colour(w, 1), LogRgb(0, 200, 200));
  EXPECT_EQ(Colour(w, 2), LogRgb(0, 0, 0));
  EXPECT_EQ(Colour(w, 3), LogRgb(65, 105, 225));

  // Columns, texts and legend.
  EXPECT_EQ(w.Model()->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "Description");
  EXPECT_EQ(w.List()->horizontalHeader()->sectionSize(1), 120);
  // The last column follows the width of the list: a list 900 wide would give it 900 - 560 - 25 =
  // 315.
  EXPECT_EQ(w.List()->horizontalHeader()->sectionSize(4), w.List()->width() - 560 - 25);
  EXPECT_EQ(w.AckSingleButton()->text(), "Ack Single");
  EXPECT_EQ(w.LegendGroup()->title(), "Color Legend");
  // The label is looked up by its Qt object name, so renaming the object breaks this check even if
  // the text stays.
  auto* outOfSync = w.findChild<QLabel*>("31219");
  ASSERT_NE(outOfSync, nullptr);
  EXPECT_EQ(outOfSync->text(), "Out of Sync");
  EXPECT_EQ(outOfSync->palette().color(QPalette::WindowText), QColor(0, 200, 200));
  EXPECT_TRUE(outOfSync->testAttribute(Qt::WA_TranslucentBackground));
  // The window on the button face (the legend's background), every row on white.
  const QImage shot = w.grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(2, shot.height() - 3)), QApplication::palette().color(QPalette::Button));
  EXPECT_EQ(w.Model()->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));

  // A second request only focuses the open window.
  EXPECT_EQ(ShowSystemLogWindow(mainHandle_), 1);
  // The same address shows that no second dialog took the place of the first.
  EXPECT_EQ(OpenSystemLogDialog(), &w);
}

TEST_F(SystemLogWindowTest, RefillOfAnEmptyLogEmptiesTheListAndTheCount) {
  WriteLog({Record(1, 2, 0, u"a"), Record(2, 0, 1, u"b")});
  SystemLogDialog& w = Open();
  ASSERT_EQ(w.Model()->rowCount(), 2);
  WriteLog({});
  // Posted, so the refill runs inside the pump below and not at this line.
  PostMessage(w.Handle(), kLogRefreshMessage, 0, 0);
  platform::PumpMessages();
  EXPECT_EQ(w.Model()->rowCount(), 0);
  EXPECT_EQ(AlarmLogCount.load(), 0u);
}

TEST_F(SystemLogWindowTest, RecordLoggedFromAWorkerThreadIsShownLastOnce) {
  WriteLog({Record(1, 2, 0, u"a"), Record(2, 0, 1, u"b")});
  // Comes after the file is written and before the worker logs; the worker's record is then
  // expected to continue the numbering at 0000003.
  LoadAlarmLogState();
  SystemLogDialog& w = Open();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    WriteSystemLog(0, 0, u"from the e-mail sender");
    done = true;
  });
  // Must come before the join: the writer may be waiting in SendMessage for this thread, and
  // joining first would leave both waiting for each other.
  PumpUntil(done);
  writer.join();
  ASSERT_EQ(w.Model()->rowCount(), 3);
  EXPECT_EQ(Cell(w, 2, 0), "0000003");
  EXPECT_EQ(Cell(w, 2, 3), "from the e-mail sender");

  // A record the fill already read is not listed twice when its 1035 follows.
  const SystemLogRecord again = Log().back();
  // Sent rather than posted because the message carries the address of a local record, which has
  // to be read before this scope ends.
  SendMessage(w.Handle(), kSystemLogAppendMessage, 0, reinterpret_cast<LPARAM>(&again));
  EXPECT_EQ(w.Model()->rowCount(), 3);
}

TEST_F(SystemLogWindowTest, AckSingleAfterATrimAcknowledgesTheRecordTheOperatorChose) {
  std::vector<SystemLogRecord> records;
  // With 1,001 records the trim keeps the newest 500, numbers 0000502 to 0001001. Record 0001000
  // therefore moves from row 999 to row 1000 - 502 = 498.
  for (uint32_t i = 1; i <= 1001; ++i) records.push_back(Record(i, 2, 0, u"Power Fail"));
  WriteLog(records);
  SystemLogDialog& w = Open();
  ASSERT_EQ(w.Model()->rowCount(), 1001);
  w.SelectRow(999);  // record 0001000
  TrimAlarmLog();    // the link's load trims the file before the refill arrives
  clock_.SetLocal(2026, 3, 16, 8, 30, 5);
  // The list still shows 1,001 rows here while the file holds 500, so the command has to find the
  // record by its number; row 999 no longer exists in the file.
  Command(logs_ui::kSystemLogAckSingle);

  const auto log = Log();
  ASSERT_EQ(log.size(), 500u);
  // Checks every record and not just the chosen one, so that acknowledging a neighbour by a stale
  // row would fail too.
  for (size_t i = 0; i < log.size(); ++i) {
    const bool chosen = Sequence(log[i]) == "0001000";
    EXPECT_EQ(log[i].state, chosen ? 1 : 0) << i;
    if (chosen) {
      EXPECT_EQ(i, 498u);
      EXPECT_EQ(platform::FieldText(log[i].ackDate, 9), "03/16/26");
      EXPECT_EQ(platform::FieldText(log[i].ackTime, 9), "08:30:05");
    }
  }
  // Reloaded, then refilled from the trimmed file; the acknowledged record
  // stays the selected one although its row moved.
  EXPECT_EQ(w.Model()->rowCount(), 500);
  EXPECT_EQ(Cell(w, 498, 4), "Acked");
  EXPECT_EQ(w.SelectedRow(), 498);
  // The other 499 records still have state 0, so the pending flag stays set.
  EXPECT_EQ(UnackedEventPending.load(), 1u);
}

TEST_F(SystemLogWindowTest, ARefillKeepsTheSelectedRecordOrFallsBackToTheLastLine) {
  struct Case {
    const char* name;
    int selectBefore;                  // -1: none
    std::vector<uint32_t> afterwards;  // the records of the refilled log
    int selectedAfter;
  };
  // Rows count from 0 and the log starts as records 1, 2, 3. In the second case row 2 is record 3,
  // which is row 1 of {2, 3, 4}. In the third, record 1 is missing from {3, 4, 5}, so the
  // selection goes to the last row, 2.
  const Case cases[] = {
      {"kept where it was", 1, {1, 2, 3, 4}, 1},
      {"kept after a trim moved it", 2, {2, 3, 4}, 1},
      {"gone: the last line", 0, {3, 4, 5}, 2},
      {"no selection stays none", -1, {1, 2, 3, 4}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLog({Record(1, 2, 0, u"a"), Record(2, 2, 0, u"b"), Record(3, 2, 0, u"c")});
    SystemLogDialog& w = Open();
    w.SelectRow(c.selectBefore);
    std::vector<SystemLogRecord> records;
    for (uint32_t n : c.afterwards) records.push_back(Record(n, 2, 0, u"x"));
    WriteLog(records);
    // Sent, so the refill is finished when the selection is read on the next line.
    SendMessage(SystemLogWindow.load(), WM_USER + 1, 0, 0);  // an acknowledgement elsewhere
    EXPECT_EQ(w.SelectedRow(), c.selectedAfter);
    Command(logs_ui::kSystemLogQuit);
    platform::PumpMessages();
    // Destroys this case's dialog now, so that the next case starts with a dialog and selection of
    // its own.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Acknowledging a record in state 2 stamps its acknowledgement date but leaves the state at 2.
// Without a selection neither record changes.
TEST_F(SystemLogWindowTest, AckSingleKeepsAResetRecordResetAndNeedsASelection) {
  WriteLog({Record(1, 2, 2, u"cleared"), Record(2, 2, 0, u"open")});
  SystemLogDialog& w = Open();
  Command(logs_ui::kSystemLogAckSingle);  // nothing selected: nothing happens
  EXPECT_EQ(Log()[1].state, 0);
  EXPECT_EQ(platform::FieldText(Log()[0].ackDate, 9), "00/00/00");
  w.SelectRow(0);
  Command(logs_ui::kSystemLogAckSingle);
  EXPECT_EQ(Log()[0].state, 2);
  EXPECT_EQ(platform::FieldText(Log()[0].ackDate, 9), "03/15/26");
  EXPECT_EQ(Log()[1].state, 0);
  // This station is not a client: it acknowledges in its own file and queues no request for the
  // link.
  EXPECT_TRUE(TakeLinkCommandRequests().empty());
}

TEST_F(SystemLogWindowTest, AckAllBesideAWriterThreadLosesNoRecord) {
  std::vector<SystemLogRecord> records;
  // Every third record starts as reset, 320 of the 960, and must still be in state 2 after however
  // many Ack All commands run.
  for (uint32_t i = 1; i <= 960; ++i) records.push_back(Record(i, 2, i % 3 == 0 ? 2 : 0, u"Power Fail"));
  WriteLog(records);
  LoadAlarmLogState();
  SystemLogDialog& w = Open();
  constexpr uint32_t kWritten = 60;  // the file passes 1,000 records meanwhile: a trim comes in between
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (uint32_t i = 0; i < kWritten; ++i) {
      WriteSystemLog(0, 0, u"worker");
      // Runs at i = 9, 19 and so on to 59. The call at i = 49 follows record 0001010 and is the
      // worker's first one past 1,000 records.
      if (i % 10 == 9) LoadAlarmLogState();  // as the link does after a client's acknowledgement: it may trim
    }
    done = true;
  });
  // The loop has to pump as well as acknowledge, since the worker can be held in SendMessage until
  // this thread takes its record.
  while (!done.load()) {
    Command(logs_ui::kSystemLogAckAll);
    platform::PumpMessages();
  }
  writer.join();
  platform::PumpMessages();
  // Covers records logged after the loop's last Ack All, which could otherwise still be
  // unacknowledged.
  Command(logs_ui::kSystemLogAckAll);

  // Whole, consecutive records; none unacknowledged; cleared ones stay cleared.
  const auto log = Log();
  ASSERT_GE(log.size(), 500u);
  // 960 + 60 = 1020. Together with the check for consecutive numbers below, this shows that no
  // number was skipped or given twice.
  EXPECT_EQ(Sequence(log.back()), "0001020");
  for (size_t i = 0; i < log.size(); ++i) {
    ASSERT_TRUE(IsIntactLogRecord(log[i])) << i;
    const uint32_t sequence = static_cast<uint32_t>(std::stoul(Sequence(log[i])));
    if (i > 0) EXPECT_EQ(sequence, std::stoul(Sequence(log[i - 1])) + 1) << i;
    EXPECT_NE(log[i].state, 0) << i;
    if (sequence <= 960) EXPECT_EQ(log[i].state, sequence % 3 == 0 ? 2 : 1) << i;
    if (sequence > 960) EXPECT_EQ(Text(log[i]), u"worker") << i;
  }
  // Every record the worker wrote reached the archive, once.
  std::set<std::string> archived;
  const auto archive = Records(DataFile("AlarmLog03_26.DAT"));
  for (const SystemLogRecord& rec : archive) archived.insert(Sequence(rec));
  // A record archived twice would make the set smaller than the list, and a lost one would make
  // both fall short of 60. The first 960 are not expected here, since WriteLog put them straight
  // into the log file.
  EXPECT_EQ(archive.size(), kWritten);
  EXPECT_EQ(archived.size(), kWritten);
  EXPECT_EQ(UnackedEventPending.load(), 0u);
  EXPECT_EQ(w.Model()->rowCount(), static_cast<int>(log.size()));
}

TEST_F(SystemLogWindowTest, ClientAsksTheServerToAcknowledge) {
  IsClientStation = 1;
  std::memset(AlarmLogMirror, 0, sizeof AlarmLogMirror);
  // On a client the window lists this mirror instead of the file. The zeroed entries after the
  // third must not appear as rows.
  for (uint32_t i = 0; i < 3; ++i) AlarmLogMirror[i] = Record(i + 1, 2, 0, u"Power Fail");
  SystemLogDialog& w = Open();
  ASSERT_EQ(w.Model()->rowCount(), 3);
  EXPECT_EQ(AlarmLogCount.load(), 3u);
  w.SelectRow(1);
  Command(logs_ui::kSystemLogAckSingle);
  Command(logs_ui::kSystemLogAckAll);
  const auto requests = TakeLinkCommandRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].command, 16);
  EXPECT_EQ(requests[0].linkArgument, 1u);  // the row index the wire carries
  EXPECT_EQ(requests[1].command, 17);
  // The copy stays as downloaded; the next download refreshes it.
  EXPECT_EQ(AlarmLogMirror[1].state, 0);
  // The mirror is a global, so it is cleared for the tests that follow.
  std::memset(AlarmLogMirror, 0, sizeof AlarmLogMirror);
}

TEST_F(SystemLogWindowTest, AudibleAlarmBoxStoresTheSetting) {
  std::string base(kBaseRecordSize, '\0');
  // Byte 190 of the base record holds the setting: 'E' while the option is 1, 'D' while it is 0.
  base[190] = 'E';
  ASSERT_TRUE(platform::WriteFileAtomic(DataFile("base.dat"), base));
  AudibleAlarmOption = 1;
  SystemLogDialog& w = Open();
  EXPECT_TRUE(w.AudibleAlarmBox()->isChecked());
  w.AudibleAlarmBox()->click();
  EXPECT_EQ(AudibleAlarmOption, 0);
  EXPECT_EQ(Contents(DataFile("base.dat"))[190], 'D');
  w.AudibleAlarmBox()->click();
  EXPECT_EQ(AudibleAlarmOption, 1);
  EXPECT_EQ(Contents(DataFile("base.dat"))[190], 'E');
}

TEST_F(SystemLogWindowTest, CloseBoxPostsQuitWhichClosesTheWindow) {
  SystemLogDialog& w = Open();
  const HWND handle = w.Handle();
  SendMessage(handle, WM_CLOSE, 0, 0);
  EXPECT_EQ(SystemLogWindow.load(), handle);  // posted, not yet run
  platform::PumpMessages();
  EXPECT_EQ(SystemLogWindow.load(), nullptr);
  EXPECT_EQ(OpenSystemLogDialog(), nullptr);
  // Quitting clears the globals at once, but the window handle is checked only after the deferred
  // delete has run.
  FlushDeletes();
  EXPECT_FALSE(IsWindow(handle));
  // The writers no longer reach it.
  WriteSystemLog(0, 0, u"after close");
}

}  // namespace
}  // namespace logs_ui_test
