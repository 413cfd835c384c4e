/*
 * Drives both RTU report windows through their handles, as the menu would, against three sample
 * RTUs written to a temporary station. Commands are sent as messages and the report is pumped to
 * its end before the list, the PDF or the exported file is examined. Scripted answers stand in for
 * the print and file dialogs and must be queued before the command that asks for them. Report
 * state is shared by the whole process, so TearDown closes the windows, stops the reports and sets
 * the slice budget again.
 */
#include "station/logs/ui/rtu_reports.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPixmap>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <cstring>
#include <string>
#include <vector>

#include "station/controllers/register_formatters.h"
#include "station/core/report_menu.h"
#include "station/core/report_runner.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/logs/logs_test_fixture.h"
#include "station/logs/status_formatter_table.h"
#include "tests/support/scripted_ui.h"

namespace {

using testing_support::ScriptedUi;

// Writes text and its terminating null at a raw byte offset; the caller must keep both inside the
// record.
void Put(RtuRecord& rec, size_t offset, const char* text) {
  std::memcpy(reinterpret_cast<char*>(&rec) + offset, text, std::strlen(text) + 1);
}

class RtuReportWindowsTest : public LogsTest {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    LogsTest::SetUp();
    platform::SetUiThread();
    RegisterStatusFormatters();
    // The two bytes are the UTF-16 little-endian byte-order mark, which starts the file as Unicode
    // before the WriteIniString calls below add to it.
    ASSERT_TRUE(platform::WriteFileAtomic(DataFile("rtu.ini"), "\xFF\xFE"));
    const char16_t* names[] = {u"01 Wail-Long", u"02 Alert", u"03 Fire-Call", u"04 Attack", u"05 Test", u"06 Cancel"};
    for (size_t i = 0; i < 6; ++i) platform::CopyU16(settings_->functionNames[i], 512, names[i]);
    RtuCount = 3;
    // The byte AE is the registered sign in a single-byte code page; the parameters test expects
    // it as U+00AE in the report.
    auto whelen = Rtu(1, "YLT Whelen\xAE Omni");
    Put(*whelen, 576, "154.525");
    Put(*whelen, 24260, "00");
    Put(*whelen, 584, "1.0");
    Put(*whelen, 588, "3.0");
    Put(*whelen, 24028, "1A1");
    Put(*whelen, 22239 + 4, "123");
    Put(*whelen, 23098, "Pass");
    Put(*whelen, 23123, "Fail");
    Put(*whelen, 23069, "Alarm");
    reinterpret_cast<uint8_t*>(whelen.get())[28040] = 1;
    auto siren = Rtu(2, "YD-4");
    Put(*siren, 23098, "Pass");
    Put(*siren, 23123, "Pass");
    auto ip = Rtu(3, "Orvalent-NX");
    std::string bytes;
    // Records go in back to back in the order 1, 2, 3, and their number must match RtuCount.
    for (const RtuRecord* r : {whelen.get(), siren.get(), ip.get()}) {
      bytes.append(reinterpret_cast<const char*>(r), sizeof(RtuRecord));
    }
    ASSERT_TRUE(platform::WriteFileAtomic(DataFile("rtu.dat"), bytes));
    const std::u16string section = u"RTU 002";
    platform::WriteIniString(section.c_str(), u"Code01_Opcode01", u"2", DataFile("rtu.ini"));
    platform::WriteIniString(section.c_str(), u"Code01_Opcode02", u"9", DataFile("rtu.ini"));
    platform::WriteIniString(section.c_str(), u"Code01_String02", u"Evacuate-5", DataFile("rtu.ini"));
    platform::WriteIniString(u"RTU 003", u"Code01_Opcode01", u"0", DataFile("rtu.ini"));
  }
  void TearDown() override {
    // The braces copy both handles before the loop starts, so Quit may clear the globals
    // meanwhile.
    for (HWND w : {RtuParametersReportWindow, RtuStatusReportWindow}) {
      if (w != nullptr) SendMessage(w, WM_COMMAND, kQuitReportCommand, 0);
    }
    // Quit only asks for deletion; this carries it out while the station data still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    StopAllReports();
    // The quit test changes this process-wide setting, and later tests would otherwise inherit it.
    SetReportSliceBudget(15, 1000000);
    ResetStatusFormatterTable();
    LogsTest::TearDown();
  }

  static QWidget* Window(HWND h) { return shell::WidgetForHandle(h); }
  // Finds the list by the object name given when the window was built. The window must be open, as
  // a null one is not caught.
  static QListWidget* List(HWND h, const char* id) { return Window(h)->findChild<QListWidget*>(id); }
  // Returns once the report has ended, so a test can look at the results straight away.
  static void Command(HWND h, UINT id) {
    SendMessage(h, WM_COMMAND, id, 0);
    PumpReportToEnd();
  }
  static std::vector<QString> Texts(QListWidget* list) {
    std::vector<QString> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text());
    return out;
  }
  // Counts page objects. The search text also matches "/Type /Pages", the page tree's node, so
  // that longer form is left out: one tree node and two pages give 2.
  static size_t PdfPages(const std::string& bytes) {
    size_t pages = 0;
    for (size_t at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1)) {
      if (bytes.compare(at, 12, "/Type /Pages") != 0) ++pages;
    }
    return pages;
  }
  std::string ShotFolder() const {
    const char* env = std::getenv("OSSARY_SCREENSHOTS");
    return env != nullptr && *env != '\0' ? std::string(env) : shots_.path();
  }

  ScriptedUi ui_;
  testing_support::TempFolder shots_;
};

TEST_F(RtuReportWindowsTest, ParametersWindowDisplaysOneBlockPerRtu) {
  ShowRtuParametersReport(nullptr);
  const HWND h = RtuParametersReportWindow;
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Window(h)->findChild<QLineEdit*>("1406")->text(), "1");
  EXPECT_EQ(Window(h)->findChild<QLineEdit*>("1407")->text(), "3");
  ShowRtuParametersReport(nullptr);  // a second request focuses the open window
  EXPECT_EQ(RtuParametersReportWindow, h);
  Command(h, kDisplayReportCommand);
  const std::vector<QString> lines = Texts(List(h, "1023"));
  ASSERT_GT(lines.size(), 60u);
  EXPECT_EQ(lines[0], "RTU Parameters Report");
  EXPECT_EQ(lines[3], "RTU Number               001");
  // Exactly one, because only the first of the three sample RTUs is a Whelen type.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), QString("Whelen\u00AE Function         Wail")), 1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), QString("02 Digital Voice-5")), lines.end());
  // The report ends with an empty line.
  EXPECT_EQ(lines.back(), "");
  QPixmap shot = Window(h)->grab();
  EXPECT_TRUE(shot.save(QString::fromStdString(platform::JoinPath(ShotFolder(), "rtu_parameters_report.png"))));
  // A new run empties the list first; the range limits it.
  Window(h)->findChild<QLineEdit*>("1406")->setText("3");
  // The upper edit still holds 3, so the range is now 3 to 3.
  Command(h, kDisplayReportCommand);
  // Row 3 held RTU 001 after the first run. Finding 003 there shows both that the old lines are
  // gone and that RTUs 1 and 2 were skipped.
  EXPECT_EQ(List(h, "1023")->item(3)->text(), "RTU Number               003");
  EXPECT_EQ(List(h, "1023")->item(0)->text(), "RTU Parameters Report");
}

TEST_F(RtuReportWindowsTest, StatusWindowColoursEachLine) {
  ShowRtuStatusReport(nullptr);
  const HWND h = RtuStatusReportWindow;
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Window(h)->findChild<QLineEdit*>("1406")->text(), "001");
  EXPECT_EQ(Window(h)->findChild<QLineEdit*>("1407")->text(), "003");
  EXPECT_EQ(Window(h)->findChild<QLineEdit*>("1407")->maxLength(), 3);
  Command(h, kDisplayReportCommand);
  QListWidget* list = List(h, "1152");
  ASSERT_GT(list->count(), 10);
  // The time can be compared as fixed text only because the report does not take it from the real
  // clock here.
  EXPECT_TRUE(list->item(0)->text().startsWith("Current RTU Status Report     03/15/26 12:00:00"));
  // Gathers the colours stored with the lines, the same values the list's delegate paints with;
  // each of the three must occur at least once.
  std::set<qulonglong> colours;
  for (int i = 0; i < list->count(); ++i) colours.insert(list->item(i)->data(Qt::UserRole).toULongLong());
  EXPECT_TRUE(colours.count(kReportBlue));
  EXPECT_TRUE(colours.count(kReportGreen));
  EXPECT_TRUE(colours.count(kReportRed));
  QPixmap shot = Window(h)->grab();
  EXPECT_TRUE(shot.save(QString::fromStdString(platform::JoinPath(ShotFolder(), "rtu_status_report.png"))));
}

TEST_F(RtuReportWindowsTest, PrintsToAPdfPrinterIn61LinePages) {
  ShowRtuParametersReport(nullptr);
  const HWND h = RtuParametersReportWindow;
  Command(h, kDisplayReportCommand);
  // Printing sends its lines to the printer, so the line count is taken from the displayed report
  // beforehand.
  const size_t lines = static_cast<size_t>(List(h, "1023")->count());
  const std::string pdf = shots_.File("report.pdf");
  ui_.Queue(ScriptedUi::Answer::PdfPrinter(pdf));
  Command(h, kPrintReportCommand);
  EXPECT_EQ(LastReportMenuStart(), ReportStart::kStarted);
  const std::string bytes = Contents(pdf);
  ASSERT_FALSE(bytes.empty());
  // Whole-number division plus one: 100 lines make 2 pages, and 122, an exact multiple, make 3.
  EXPECT_EQ(PdfPages(bytes), lines / 61 + 1);
  EXPECT_EQ(ui_.Questions().size(), 1u);  // the print question only
}

TEST_F(RtuReportWindowsTest, FailedPrintAndFailedExportShowTheirMessages) {
  ShowRtuStatusReport(nullptr);
  const HWND h = RtuStatusReportWindow;
  ui_.Queue(ScriptedUi::Answer::PrintFailure(u"no printer"));
  Command(h, kPrintReportCommand);
  // The folder "missing" does not exist, so the export file cannot be created.
  ui_.Queue(ScriptedUi::Answer::Path(shots_.File("missing/status")));
  Command(h, kExportReportCommand);
  const auto q = ui_.Questions();
  // In order: the print question, its failure message, the file chooser and the export's failure
  // message.
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[1].text, u"Windows failed to load printer resource.");
  EXPECT_EQ(q[1].caption, u"Error");
  EXPECT_EQ(q[2].kind, ScriptedUi::Kind::kChooseFile);
  EXPECT_EQ(q[2].text, u"txt Files (*.txt)|*.txt");
  EXPECT_EQ(q[3].text, u"File Not Created");
  // The status report's export gets its default extension and byte-order mark.
  ui_.Queue(ScriptedUi::Answer::Path(shots_.File("status")));
  Command(h, kExportReportCommand);
  // The answer named the file "status" without an extension; it must turn up as status.rtf.
  const std::string bytes = Contents(shots_.File("status.rtf"));
  ASSERT_GT(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  // Belongs to the failed print at the start of the test, which must also leave a line in the
  // error log.
  EXPECT_NE(ErrorLog().find("print job failed"), std::string::npos);
}

TEST_F(RtuReportWindowsTest, QuitMidReportEndsItCleanly) {
  // A budget this small leaves the report unfinished after one round of messages, so that the test
  // can act in the middle of it.
  SetReportSliceBudget(1000, 1);
  ShowRtuParametersReport(nullptr);
  ShowRtuStatusReport(nullptr);
  const HWND h = RtuParametersReportWindow;
  // Sent directly, since Command would pump the report to its end.
  SendMessage(h, WM_COMMAND, kDisplayReportCommand, 0);
  platform::PumpMessages();
  EXPECT_TRUE(IsReportRunning());
  EXPECT_FALSE(Window(h)->findChild<QMenuBar*>()->actions()[0]->isEnabled());  // menu greyed while it runs
  // A second report waits for none: it is refused while the first owns the output.
  SendMessage(RtuStatusReportWindow, WM_COMMAND, kDisplayReportCommand, 0);
  EXPECT_EQ(LastReportMenuStart(), ReportStart::kBusy);
  SendMessage(h, WM_CLOSE, 0, 0);
  // WM_CLOSE only posts the quit command, so the window closes during this pump.
  platform::PumpMessages();
  EXPECT_FALSE(IsReportRunning());
  EXPECT_EQ(RtuParametersReportWindow, nullptr);
  // The quit command itself, when sent, releases the window at once, so no pump is needed before
  // the check.
  SendMessage(RtuStatusReportWindow, WM_COMMAND, kQuitReportCommand, 0);
  EXPECT_EQ(RtuStatusReportWindow, nullptr);
}

}  // namespace

namespace {
// Each window's background where no control covers it (the layout's margin
// at the bottom left): the Parameters Report on white, its list blue on
// white; the Status Report on the button face with its two coloured legends.
TEST_F(RtuReportWindowsTest, EachWindowHasItsBackground) {
  ShowRtuParametersReport(nullptr);
  ShowRtuStatusReport(nullptr);
  QWidget* parameters = Window(RtuParametersReportWindow);
  QWidget* status = Window(RtuStatusReportWindow);
  const QImage p = parameters->grab().toImage();
  const QImage s = status->grab().toImage();
  EXPECT_EQ(p.pixel(2, p.height() - 3), qRgb(255, 255, 255));
  // The status window's style sheet uses palette(button), so the expected colour comes from the
  // application's palette and not from a fixed value.
  EXPECT_EQ(QColor(s.pixel(2, s.height() - 3)), QApplication::palette().color(QPalette::Button));
  QListWidget* list = List(RtuParametersReportWindow, "1023");
  // Qt copies style sheet colours into a widget's palette when it prepares the widget for showing,
  // so they can be read here without looking at pixels.
  EXPECT_EQ(list->palette().color(QPalette::Text), QColor(0, 0, 255));
  EXPECT_EQ(list->palette().color(QPalette::Base), QColor(255, 255, 255));
  struct Legend {
    const char* id;
    QColor colour;
  };
  for (const Legend& l : {Legend{"36022", QColor(73, 200, 6)}, Legend{"36023", QColor(255, 0, 0)}}) {
    const QWidget* label = status->findChild<QWidget*>(l.id);
    ASSERT_NE(label, nullptr) << l.id;
    EXPECT_EQ(label->palette().color(QPalette::WindowText), l.colour) << l.id;
  }
}
}  // namespace
