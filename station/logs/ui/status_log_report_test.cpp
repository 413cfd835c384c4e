/*
 * Drives the report window from its menu commands to its output, over small month archives written
 * for each test. Commands are sent to the window's handle, the message pump runs the report in
 * slices, and the results are read from the list, an export file or a recording printer. Scripted
 * answers stand in for the dialogs and must be queued before the command that asks for them.
 * Several tests cut the slices short, so that they can look at a report while it is still running.
 * Global settings such as the clock and the client flag are set before the step that reads them.
 */
#include "station/logs/ui/status_log_report.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <QTreeWidget>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/link_command.h"
#include "station/core/report_output.h"
#include "station/core/report_runner.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/logs/logs_test_fixture.h"
#include "station/logs/status_log_test_records.h"
#include "tests/support/link_command_recorder.h"
#include "tests/support/scripted_ui.h"

namespace {

using testing_support::ScriptedUi;

using status_log_test::Make;
using status_log_test::Rec;

// A print device that keeps what it is asked to draw.
struct Printed {
  std::vector<std::vector<std::u16string>> pages;
  bool ended = false;
  // Stays false for an abort that comes after the document has ended, since nothing is lost then.
  bool aborted = false;
};
// Writes into a Printed owned by the test, so the lines can still be read after the report has
// destroyed the printer.
class RecordingPrinter : public ReportPrinter {
 public:
  explicit RecordingPrinter(Printed& out) : out_(out) {}
  bool StartDocument(std::u16string_view) override { return true; }
  bool StartPage() override {
    out_.pages.emplace_back();
    return true;
  }
  bool DrawLine(int32_t, std::u16string_view text) override {
    // Adds to the last page, so StartPage must have been called first.
    out_.pages.back().emplace_back(text);
    return true;
  }
  bool EndPage() override { return true; }
  bool EndDocument() override {
    out_.ended = true;
    return true;
  }
  void AbortDocument() override { out_.aborted = !out_.ended; }
  int32_t LineHeight() const override { return 10; }
  std::string LastError() const override { return {}; }

 private:
  Printed& out_;
};

// The hand-written export lines: UTF-16LE after FF FE, each ended by CR LF.
std::string Utf16File(const std::vector<std::u16string>& lines) {
  std::string bytes("\xFF\xFE", 2);
  for (const std::u16string& line : lines) {
    // The joined string is a temporary, which the range-for keeps alive for the whole loop.
    for (char16_t u : line + u"\r\n") {
      // Low byte first: the digit 0, U+0030, becomes the bytes 30 00.
      bytes.push_back(static_cast<char>(u & 0xFF));
      bytes.push_back(static_cast<char>(u >> 8));
    }
  }
  return bytes;
}

class StatusLogReportWindowTest : public LogsTest {
 protected:
  void SetUp() override {
    // Widgets need a running Qt application object, so this comes before anything else.
    EnsureQtApplication();
    LogsTest::SetUp();
    platform::SetUiThread();
    // Two months across a year end.
    WriteArchive("AlarmLog12_25.DAT", {
                                          {1, "12/30/25", "23:59:59", "005", 1},
                                          {2, "12/31/25", "00:00:00", "005", 16, 0, 1, u"Activation, Zone 3, Siren"},
                                          {3, "12/31/25", "10:00:00", "004", 1},
                                          {4, "12/31/25", "11:00:00", "ALL", 32, 0, 0, u"Poll Request"},
                                          {5, "12/31/25", "12:00:00", "006", 0, 0, 0, u"Startup"},
                                      });
    // Record 7 lies exactly on the end of the year-end selections, 23:59:00, and record 8 one
    // second after it, which tests that the end is included.
    WriteArchive("AlarmLog01_26.DAT", {
                                          {6, "01/01/26", "08:00:00", "005", 2, 0, 0, u"Power Fail"},
                                          {7, "01/01/26", "23:59:00", "901", 54, 0, 0, u"Watchdog"},
                                          {8, "01/01/26", "23:59:01", "005", 1},
                                      });
  }
  void TearDown() override {
    // Deleted directly, without waiting for the event loop. The destructor stops a report that a
    // failed test may have left running.
    if (StatusLogReportWindow* w = OpenStatusLogReport()) delete w;
    StopAllReports();
    // The responder may hold references to a test's locals, so it must not stay for the next test.
    SetLinkCommandResponder({});
    LogsTest::TearDown();
  }

  void WriteArchive(const std::string& name, const std::vector<Rec>& recs) const {
    // A failed ASSERT leaves only this helper; the test itself is marked as failed but goes on.
    ASSERT_TRUE(status_log_test::WriteArchive(DataFile(name), recs));
  }

  StatusLogReportWindow& Open() {
    ShowStatusLogReport(nullptr);
    StatusLogReportWindow* w = OpenStatusLogReport();
    // ASSERT cannot be used in a function that returns a value, so a missing window is only
    // recorded here.
    EXPECT_NE(w, nullptr);
    return *w;
  }

  // The year-end selections: 12/31/2025 00:00:00 to 01/01/2026 23:59:00, RTUs 5 to 10.
  static void SelectYearEnd(StatusLogReportWindow& w) {
    w.FromTimeEdit()->setDateTime(QDateTime(QDate(2025, 12, 31), QTime(0, 0, 0)));
    w.ToTimeEdit()->setDateTime(QDateTime(QDate(2026, 1, 1), QTime(23, 59, 0)));
    w.FromRtuEdit()->setText("5");
    w.ToRtuEdit()->setText("10");
  }

  static void Command(StatusLogReportWindow& w, int command) {
    // SendMessage returns after the window procedure has run, so a test can check the effect of
    // the command on the next line.
    SendMessage(w.Handle(), WM_COMMAND, static_cast<WPARAM>(command), 0);
  }
  static void RunToEnd() {
    PumpReportToEnd();
    // Handles what the end of the report has left in the message queue.
    platform::PumpMessages();
  }

  static std::vector<std::u16string> Column(const StatusLogReportWindow& w, size_t column) {
    std::vector<std::u16string> out;
    // Counts the rows that the list shows; rows not yet flushed do not appear here.
    for (size_t r = 0; r < w.RowCount(); ++r) out.push_back(w.RowTexts(r)[column]);
    return out;
  }

  std::string Export(StatusLogReportWindow& w, const std::string& name) {
    ScriptedUi ui;
    // Answers the file dialog that the export command opens, so it has to be queued first.
    ui.Queue(ScriptedUi::Answer::Path(LogFile(name)));
    Command(w, kExportReportCommand);
    RunToEnd();
    // A name without a dot gets the extension .csv: "history" is read back from history.csv, while
    // "by_rtu.csv" is used as it is.
    return Contents(LogFile(name + (name.find('.') == std::string::npos ? ".csv" : "")));
  }
};

TEST_F(StatusLogReportWindowTest, OpensWithItsDefaultsAndOnce) {
  clock_.SetLocal(2026, 3, 15, 12, 34, 56);
  RtuCount = 48;
  settings_->ipServerKind = 1;
  // The window reads the settings from the file and not from memory, and it accepts them only at
  // the full size of the record.
  ASSERT_TRUE(platform::WriteFileAtomic(
      DataFile("base.dat"), std::string_view(reinterpret_cast<const char*>(settings_.get()), sizeof(BaseRecord))));
  StatusLogReportWindow& w = Open();
  EXPECT_EQ(StationWindowHandle(StationWindow::kStatusLogReport), w.Handle());
  EXPECT_EQ(w.windowTitle(), "System Log Report Selections");
  EXPECT_EQ(w.FromIndexEdit()->text(), "0000001");
  EXPECT_EQ(w.ToIndexEdit()->text(), "9999999");
  EXPECT_EQ(w.FromIndexEdit()->maxLength(), 7);
  EXPECT_EQ(w.FromRtuEdit()->text(), "001");
  // The count of 48 set above, filled up to three digits.
  EXPECT_EQ(w.ToRtuEdit()->text(), "048");
  EXPECT_EQ(w.ToRtuEdit()->maxLength(), 3);
  EXPECT_EQ(w.FromTimeEdit()->dateTime(), QDateTime(QDate(2026, 3, 15), QTime(0, 0, 0)));
  EXPECT_EQ(w.ToTimeEdit()->dateTime(), QDateTime(QDate(2026, 3, 15), QTime(23, 59, 0)));
  EXPECT_FALSE(w.SortByRtuBox()->isChecked());
  EXPECT_TRUE(w.SortByRtuBox()->isEnabled());
  ASSERT_EQ(w.FilterList()->topLevelItemCount(), 53);
  EXPECT_EQ(w.FilterList()->topLevelItem(29)->text(0), "Plexnote");
  EXPECT_EQ(w.FilterList()->topLevelItem(37)->text(0), "Input 5 / Rear Input");
  for (int i = 0; i < 53; ++i) EXPECT_EQ(w.FilterList()->topLevelItem(i)->checkState(0), Qt::Checked);
  EXPECT_EQ(w.MenuAction(kDisplayReportCommand)->text(), "Display Report");

  // The column headers check and clear every item.
  w.FilterHeaderClicked(1);
  // The boxes start out checked, so clearing comes first; otherwise a header that did nothing
  // would pass the next check.
  for (int i = 0; i < 53; ++i) EXPECT_EQ(w.FilterList()->topLevelItem(i)->checkState(0), Qt::Unchecked);
  w.FilterHeaderClicked(0);
  for (int i = 0; i < 53; ++i) EXPECT_EQ(w.FilterList()->topLevelItem(i)->checkState(0), Qt::Checked);

  ShowStatusLogReport(nullptr);  // a second request focuses the same window
  EXPECT_EQ(OpenStatusLogReport(), &w);

  // On a client station "Sort by RTU" is off.
  Command(w, kQuitReportCommand);
  // Quit only schedules the deletion. The deferred event is sent here so that the object is gone
  // before the next window opens.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(OpenStatusLogReport(), nullptr);
  EXPECT_EQ(StationWindowHandle(StationWindow::kStatusLogReport), nullptr);
  // The window reads this flag once, in its constructor, so it has to be set before Open.
  IsClientStation = 1;
  EXPECT_FALSE(Open().SortByRtuBox()->isEnabled());
}

TEST_F(StatusLogReportWindowTest, DisplayShowsTheSelectedRowsInTheirColours) {
  StatusLogReportWindow& w = Open();
  SelectYearEnd(w);
  // Takes out record 7, which the time and RTU selections would let through.
  w.FilterList()->topLevelItem(24)->setCheckState(0, Qt::Unchecked);  // Watchdog
  Command(w, kDisplayReportCommand);
  // The command was only sent and no message pumped yet, so the report has started but cannot have
  // finished.
  EXPECT_FALSE(w.MenuAction(kDisplayReportCommand)->isEnabled());  // disabled while it runs
  EXPECT_TRUE(w.MenuAction(kQuitReportCommand)->isEnabled());
  RunToEnd();
  EXPECT_TRUE(w.MenuAction(kDisplayReportCommand)->isEnabled());
  // Record 1 is before the start, 3 has RTU 004, below the range, 7 is filtered out and 8 is after
  // the end. Record 4 stays, because the source ALL passes an RTU range of 5 to 10.
  EXPECT_EQ(Column(w, 0), (std::vector<std::u16string>{u"0000002", u"0000004", u"0000005", u"0000006"}));
  EXPECT_EQ(w.RowTexts(0), (std::vector<std::u16string>{u"0000002", u"12/31/25 00:00:00", u"005",
                                                        u"Activation, Zone 3, Siren"}));
  EXPECT_EQ(w.RowColour(0), 0xC8C800u);  // activation out of sync: (0, 200, 200)
  EXPECT_EQ(w.RowColour(1), 0xD30094u);  // poll: (148, 0, 211)
  EXPECT_EQ(w.RowColour(2), 0x000000u);  // free text
  EXPECT_EQ(w.RowColour(3), 0xE16941u);  // (65, 105, 225)
  EXPECT_EQ(DrawStatusLogReportRow(0xE16941u, false).text, 0x4169E1u);
  EXPECT_EQ(DrawStatusLogReportRow(0xE16941u, false).background, 0xFFFFFFu);
  // The bar goes back to 0 at the end and does not stay full.
  EXPECT_EQ(w.Progress()->value(), 0);

  // A second display empties the list first.
  Command(w, kDisplayReportCommand);
  RunToEnd();
  // Four and not eight: the rows of the first report are gone.
  EXPECT_EQ(w.RowCount(), 4u);
}

TEST_F(StatusLogReportWindowTest, ExportIsByteExactInBothOrders) {
  StatusLogReportWindow& w = Open();
  SelectYearEnd(w);
  // Commas in the description are not quoted, and each line ends with a comma. Record 7 is kept
  // although its source 901 is above the RTU range.
  EXPECT_EQ(Export(w, "history"),
            Utf16File({u"0000002,12/31/25,00:00:00,005,Activation, Zone 3, Siren,", u"0000004,12/31/25,11:00:00,ALL,Poll Request,",
                       u"0000005,12/31/25,12:00:00,006,Startup,", u"0000006,01/01/26,08:00:00,005,Power Fail,",
                       u"0000007,01/01/26,23:59:00,901,Watchdog,"}));

  // By RTU (one year): RTUs 0 to 6 of January 2026, a separator after each group.
  w.FromTimeEdit()->setDateTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0)));
  // The end of the month now also lets in record 8, which was one second too late before.
  w.ToTimeEdit()->setDateTime(QDateTime(QDate(2026, 1, 31), QTime(23, 59, 59)));
  w.FromRtuEdit()->setText("0");
  w.ToRtuEdit()->setText("6");
  w.SortByRtuBox()->setChecked(true);
  // Source 901 comes out first, ahead of 005. RTUs without records give no separator, so the range
  // 0 to 6 yields two. Record 8 has no text, which leaves two commas in a row.
  EXPECT_EQ(Export(w, "by_rtu.csv"), Utf16File({u"0000007,01/01/26,23:59:00,901,Watchdog,", u" ",
                                                u"0000006,01/01/26,08:00:00,005,Power Fail,",
                                                u"0000008,01/01/26,23:59:01,005,,", u" "}));
}

TEST_F(StatusLogReportWindowTest, SortByRtuAcrossAYearEndShowsTheYearMessageAndOutputsNothing) {
  StatusLogReportWindow& w = Open();
  SelectYearEnd(w);
  w.SortByRtuBox()->setChecked(true);
  // Catches the message box, which would otherwise wait for a user.
  ScriptedUi ui;
  Command(w, kDisplayReportCommand);
  RunToEnd();
  EXPECT_EQ(w.RowCount(), 0u);
  const auto questions = ui.Questions();
  // One message and no second one, although the report still goes through its closing step.
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].text, u"For 'Sort by RTU' option From year must equal To year.  Disable 'Sort by RTU' "
                               u"option or set From and To years the same");
  EXPECT_EQ(questions[0].caption, u"Error");
  EXPECT_FALSE(IsReportRunning());
}

TEST_F(StatusLogReportWindowTest, PrintedReportHasItsHeadingsAndNoSystemLogLine) {
  clock_.SetLocal(2026, 1, 2, 9, 8, 7);
  // 60 records: the heading block comes again after 47 lines.
  std::vector<Rec> many;
  // The records all match the selections, so the count of printed lines depends on the headings
  // alone.
  for (uint32_t i = 1; i <= 60; ++i) many.push_back({i, "01/02/26", "09:00:00", "007", 2, 0, 0, u"Power Fail"});
  WriteArchive("AlarmLog01_26.DAT", many);
  StatusLogReportWindow& w = Open();
  w.FromTimeEdit()->setDateTime(QDateTime(QDate(2026, 1, 2), QTime(0, 0, 0)));
  w.ToTimeEdit()->setDateTime(QDateTime(QDate(2026, 1, 2), QTime(23, 59, 0)));
  Printed printed;
  // The factory holds a reference to the local variable printed, so it has to be removed before
  // the test ends.
  SetReportPrinterFactory([&printed](const platform::PrinterChoice&, std::string&) {
    return std::make_unique<RecordingPrinter>(printed);
  });
  // With line printing on, the report has something to suspend, and it outputs the opening and
  // closing system log headings.
  LinePrinterLogging = 1;
  ScriptedUi ui;
  ui.Queue(ScriptedUi::Answer::PdfPrinter(LogFile("report.pdf")));
  // With one step in a slice, the pump below stops after the first step, while the report is still
  // open.
  SetReportSliceBudget(15, 1);  // one step a slice
  Command(w, kPrintReportCommand);
  platform::PumpMessages();  // the first step: the headings
  EXPECT_EQ(LinePrinterLogging.load(), 0);  // suspended while the report runs
  // The closing heading will also show this time, which proves that it is made at the end and not
  // at the start.
  clock_.SetLocal(2026, 2, 1, 0, 0, 0);  // into February's archive, outside the report
  // A line logged now would go to the line printer if the flag were still on.
  WriteSystemLog(0, 0, u"Logged during the report");
  RunToEnd();
  SetReportSliceBudget(15, 1000000);
  // Back at the value from before the report, not merely at some default.
  EXPECT_EQ(LinePrinterLogging.load(), 1);
  ASSERT_TRUE(printed.ended);
  std::vector<std::u16string> lines;
  // The pages are joined, so that the line numbers below do not depend on the page breaks.
  for (const auto& page : printed.pages) lines.insert(lines.end(), page.begin(), page.end());
  // The report's own system-log headings frame it: WriteSystemLogHeading's line
  // (with its page eject) first and, once line printing is back on, the line
  // printer's heading last, stamped with the clock at the report's end.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), u"System Log 01/02/26 09:08:07\n\r\f");
  EXPECT_EQ(lines.back(), u" \n\r02/01/26 00:00:00 System Log\n\r");
  // Removes the two framing headings; what remains is the report itself.
  lines.erase(lines.begin());
  lines.pop_back();
  // Six heading lines, 47 records, the six heading lines again and the other 13 records: 47 and 13
  // make the 60 written.
  ASSERT_EQ(lines.size(), 6u + 47u + 6u + 13u);
  EXPECT_EQ(lines[0], u"Calvorn Varnett\u00AE System Log         01/02/26 09:08:07");
  EXPECT_EQ(lines[1], u"Number 0000001 - 9999999");
  EXPECT_EQ(lines[2], u"Date 01/02/2026 - 01/02/2026");
  EXPECT_EQ(lines[3], u"From RTU 001 - To RTU 512");
  EXPECT_EQ(lines[6], u"0000001  01/02/26  09:00:00  007  Power Fail  ");
  // Index 53 follows the first 6 heading lines and 47 records. The repeated heading still has the
  // start time, although the clock has moved on since.
  EXPECT_EQ(lines[53], lines[0]);  // the heading again
  EXPECT_EQ(lines.back(), u"0000060  01/02/26  09:00:00  007  Power Fail  ");
  for (const auto& line : lines) EXPECT_EQ(line.find(u"Logged during"), std::u16string::npos);
  // The 72 report lines and the two framing headings make 74, so 13 lines go over to the second
  // page.
  EXPECT_EQ(printed.pages.size(), 2u);  // 61 lines a page
  SetReportPrinterFactory({});
}

TEST_F(StatusLogReportWindowTest, QuitMidReportEndsItCleanly) {
  std::vector<Rec> many;
  // Enough records for the report to be still at work after the first few short slices.
  for (uint32_t i = 1; i <= 3000; ++i) many.push_back({i, "01/01/26", "09:00:00", "007", 2});
  WriteArchive("AlarmLog01_26.DAT", many);
  StatusLogReportWindow& w = Open();
  SelectYearEnd(w);
  w.ToRtuEdit()->setText("512");
  LinePrinterLogging = 1;
  ScriptedUi ui;
  ui.Queue(ScriptedUi::Answer::Path(LogFile("partial.csv")));
  // Two steps a slice, so the two pumps below cannot bring the report to its end.
  SetReportSliceBudget(15, 2);
  Command(w, kExportReportCommand);
  platform::PumpMessages();
  platform::PumpMessages();
  EXPECT_TRUE(IsReportRunning());
  // An export suspends line printing too, although it outputs no headings.
  EXPECT_EQ(LinePrinterLogging.load(), 0);
  // The shell's shutdown sends Quit.
  SendMessage(StationWindowHandle(StationWindow::kStatusLogReport), WM_COMMAND, kQuitReportCommand, 0);
  SetReportSliceBudget(15, 1000000);
  // No pump in between: the report has ended by the time the Quit command returns.
  EXPECT_FALSE(IsReportRunning());
  // The report was stopped before its closing step, so this value was restored by the clean-up
  // that follows any end.
  EXPECT_EQ(LinePrinterLogging.load(), 1);
  // The station's entry is cleared at once, while the object itself waits for the deferred
  // deletion below.
  EXPECT_EQ(StationWindowHandle(StationWindow::kStatusLogReport), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(OpenStatusLogReport(), nullptr);
  EXPECT_TRUE(platform::ListFiles(logs_, "partial*").empty());  // no partial export
  // Messages still in the queue are handled now, with the window already gone.
  platform::PumpMessages();
}

TEST_F(StatusLogReportWindowTest, ClientFetchesTheMonthsFromItsServer) {
  IsClientStation = 1;
  std::vector<uint32_t> asked;
  // Plays the server: it notes the month asked for and, for January, puts one record into the
  // history buffer.
  SetLinkCommandResponder([&asked](const LinkCommandRequest& request) -> uint8_t {
    if (request.command != kLinkGetHistory) return 1;
    asked.push_back(request.linkArgument);
    // The month is in the low 16 bits and the two-digit year above them: January 2026 is 1 + 26 *
    // 65536 = 1703937.
    if (request.linkArgument == (1u | (26u << 16))) {
      const SystemLogRecord rec = Make({77, "01/01/26", "07:00:00", "005", 2, 0, 0, u"Power Fail"});
      std::memcpy(HistoryBuffer, &rec, sizeof rec);
      // The buffer itself does not tell how many records it holds, so the count is set along with
      // it.
      HistoryRecordCount = 1;
    }
    return 1;
  });
  StatusLogReportWindow& w = Open();
  SelectYearEnd(w);
  Command(w, kDisplayReportCommand);
  RunToEnd();
  // One request for each month the selections touch, in order of time and across the year end.
  EXPECT_EQ(asked, (std::vector<uint32_t>{12u | (25u << 16), 1u | (26u << 16)}));
  // The local archives from SetUp hold matching records too. None of them appears, so a client
  // shows what the server sent.
  EXPECT_EQ(Column(w, 0), (std::vector<std::u16string>{u"0000077"}));
}

TEST_F(StatusLogReportWindowTest, Screenshot) {
  // A morning of a small network: polls, an activation, faults and their clears.
  const struct {
    const char* time;
    const char* source;
    uint8_t code;
    uint8_t outOfSync;
    const char16_t* text;
  } sample[] = {
      {"06:00:00", "905", 0, 0, u"Startup"},
      {"06:00:04", "905", 0, 0, u"Login: operator"},
      {"06:15:00", "ALL", 32, 0, u"Poll Request All Call"},
      {"06:15:02", "001", 1, 0, u"Power Pass"},
      {"06:15:03", "002", 3, 0, u"Battery Pass"},
      {"06:15:05", "004", 2, 0, u"Power Fail"},
      {"06:15:07", "007", 12, 0, u"Comm Fail"},
      {"06:45:10", "Z3", 16, 0, u"Activation Wail Zone 3"},
      {"06:45:12", "003", 16, 1, u"Activation Wail (out of sync)"},
      {"06:46:00", "005", 20, 0, u"Amplifier Fail 2"},
      {"06:50:00", "006", 83, 0, u"Output 1 On"},
      {"07:00:00", "905", 36, 0, u"System Alarm Power Fail Sites"},
      {"07:05:30", "004", 1, 0, u"Power Pass"},
      {"07:10:00", "007", 13, 0, u"Comm Pass"},
      {"07:30:00", "008", 14, 0, u"Intrusion Open"},
      {"07:31:00", "008", 15, 0, u"Intrusion Closed"},
      {"08:00:00", "ALL", 37, 0, u"Poll Request Zone 1"},
      {"08:00:02", "009", 28, 0, u"Charger Fail"},
  };
  std::vector<Rec> recs;
  uint32_t seq = 10231;
  // The 0 before outOfSync fills the field between the code and that flag; the samples do not vary
  // it.
  for (const auto& r : sample) recs.push_back({seq++, "03/16/26", r.time, r.source, r.code, 0, r.outOfSync, r.text});
  WriteArchive("AlarmLog03_26.DAT", recs);
  // On the day of the records, so the default selections cover them and the test need not set any.
  clock_.SetLocal(2026, 3, 16, 8, 5, 0);
  StatusLogReportWindow& w = Open();
  Command(w, kDisplayReportCommand);
  RunToEnd();
  // No sample is lost to the defaults, not even those with the sources ALL, Z3 and 905.
  EXPECT_EQ(w.RowCount(), std::size(sample));
  w.resize(1150, 660);
  const QPixmap shot = w.grab();
  EXPECT_FALSE(shot.isNull());
  // The picture is drawn in any case, but saved only if the environment variable gives a path, so
  // a normal run leaves no file.
  if (const char* path = std::getenv("OSSARY_STATUS_LOG_REPORT_PNG")) {
    EXPECT_TRUE(shot.save(path));
  }
}

}  // namespace
