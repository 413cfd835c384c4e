/*
 * Runs reports from start to end and compares what came out: the call log of a fake printer, the
 * lines a list sink received, or the bytes of files in temporary folders. A test queues the
 * operator's answers first, because the dialogs open inside the start call. It then starts a
 * ReportRun or a menu command, pumps slices by hand and looks at the result. Printer factory,
 * slice budget, folders and report target are process-wide state, so the fixture sets up what the
 * tests share and undoes it afterwards.
 */
#include "station/core/report_output.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/error_log.h"
#include "station/core/report_menu.h"
#include "station/core/report_runner.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::ScriptedUi;

// What the fake printer was asked, shared with the test.
struct PrintLog {
  std::vector<std::string> calls;  // "start Ossary Report", "page", "line <y> <text>", "end page", "end", "abort"
  // The default -1 matches no draw, since the count starts at 0.
  int failDrawAt = -1;             // the draw call (0-based) that fails
  bool failStart = false;
  // Counts attempts, the failing one included.
  int draws = 0;
};

// Writes into a log owned by the test, because the report output owns the printer and releases it
// when the job ends, before the test looks.
class FakePrinter final : public ReportPrinter {
 public:
  explicit FakePrinter(PrintLog* log) : log_(log) {}
  bool StartDocument(std::u16string_view name) override {
    // Logged before the result is decided, so a refused start still shows up in the calls.
    log_->calls.push_back("start " + platform::U16ToUtf8(name));
    return !log_->failStart;
  }
  bool StartPage() override {
    log_->calls.push_back("page");
    return true;
  }
  bool DrawLine(int32_t y, std::u16string_view text) override {
    // The index is compared before it is counted: with failDrawAt 3, draws 0, 1 and 2 succeed and
    // the fourth fails without leaving a "line" entry.
    if (log_->draws++ == log_->failDrawAt) return false;
    log_->calls.push_back("line " + std::to_string(y) + " " + platform::U16ToUtf8(text));
    return true;
  }
  bool EndPage() override {
    log_->calls.push_back("end page");
    return true;
  }
  bool EndDocument() override {
    log_->calls.push_back("end");
    return true;
  }
  void AbortDocument() override { log_->calls.push_back("abort"); }
  // With a height of 10, line n of a page lands at y = 10 * n, which makes the expected positions
  // easy to read.
  int32_t LineHeight() const override { return 10; }
  std::string LastError() const override { return "fake device error"; }

 private:
  PrintLog* log_;
};

// A report of n numbered lines, `perStep` lines a step.
std::function<bool()> Lines(int n, int perStep = 1000000) {
  // The counter is shared, so copies of the returned function go on with the same count instead of
  // starting again at L1.
  auto next = std::make_shared<int>(0);
  return [n, perStep, next] {
    for (int i = 0; i < perStep && *next < n; ++i) {
      const std::u16string text = u"L" + platform::Utf8ToU16(std::to_string(++*next));
      PrintReportLine(text.c_str(), 1);
    }
    // False comes with the step that emits the last line, not one step later: Lines(5, 1) takes
    // five steps, and Lines(62) takes one.
    return *next < n;
  };
}

// Holds the scripted operator, the fake device and the folders that a report run needs. Members
// the factory writes to live as long as the fixture, so the factory must be gone before the
// fixture is.
class ReportOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadDefaultStrings();
    // A report's own lines count on the UI thread alone, so the test thread has to take that role
    // before a report runs.
    platform::SetUiThread();
    // The export dialog is expected to open in this folder.
    LogFolder = logs_.path();
    SetErrorLogFolder(errors_.path());
    SetReportPrinterFactory([this](const platform::PrinterChoice& choice, std::string&) {
      chosen_ = choice;
      return std::make_unique<FakePrinter>(&print_);
    });
    // The window handles nothing itself. It serves as the owner of message boxes and as the key by
    // which StopReport finds its report.
    window_ = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  }
  void TearDown() override {
    // Comes first, so that a report left over from a failed assertion ends while its window and
    // the print log still exist.
    StopAllReports();
    // Puts back the runner's own starting values, because some tests shrink the slices.
    SetReportSliceBudget(15, 1000000);
    // The installed factory captures this fixture, so it must not outlive it.
    SetReportPrinterFactory({});
    platform::DestroyWindowHandle(window_);
    SetErrorLogFolder("");
    LogFolder.clear();
  }

  // Runs a report to its end; the outcome it finished with.
  ReportOutcome Run(ReportRun run, ReportStart expected = ReportStart::kStarted) {
    // Also the result when the report never starts: finished is not called then, and the failure
    // cases below expect kStopped for that reason.
    ReportOutcome outcome = ReportOutcome::kStopped;
    run.window = window_;
    run.finished = [&outcome](ReportOutcome o) { outcome = o; };
    EXPECT_EQ(StartReport(std::move(run)), expected);
    // Returns at once when nothing was started. Otherwise it comes back after finished has run, so
    // the captured outcome is set and still in scope.
    PumpReportToEnd();
    return outcome;
  }
  // Leaves window and finished empty. Run fills them in, and a test that calls StartReport
  // directly sets them itself when it needs them.
  ReportRun Export(std::string path, std::function<bool()> step, bool bom) {
    ReportRun run;
    run.target = ReportTarget::kExportFile;
    run.exportPath = std::move(path);
    run.byteOrderMark = bom;
    run.step = std::move(step);
    return run;
  }
  std::string ErrorLog() const {
    std::string all, bytes;
    // Joins the contents of all log files, so a search does not depend on how the error log names
    // them.
    for (const std::string& name : platform::ListFiles(errors_.path(), "*.log")) {
      platform::ReadWholeFile(platform::JoinPath(errors_.path(), name), bytes);
      all += bytes;
    }
    return all;
  }
  // Low byte first, built without ExportLineBytes so that the expected bytes are an independent
  // check of it.
  static std::string Bytes(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
      out.push_back(static_cast<char>(c & 0xFF));
      out.push_back(static_cast<char>(c >> 8));
    }
    return out;
  }
  static std::string FileBytes(const std::string& path) {
    std::string bytes;
    platform::ReadWholeFile(path, bytes);
    return bytes;
  }

  ScriptedUi ui_;
  testing_support::TempFolder logs_, errors_, out_;
  PrintLog print_;
  platform::PrinterChoice chosen_;
  HWND window_ = nullptr;
};

// 5 and 6 are the two sides of the border: 5 is still a kind and gives red, 6 is already a colour
// and comes back unchanged.
TEST(ReportLineColourTest, KindsAndColours) {
  const struct {
    uint32_t kind, colour;
  } cases[] = {{0, kReportBlue}, {1, kReportGreen}, {2, kReportRed}, {3, kReportBlue}, {4, kReportBlue},
               {5, kReportRed},  {6, 6},            {0x00FF0000, 0x00FF0000}};
  for (const auto& c : cases) EXPECT_EQ(ReportLineColour(c.kind), c.colour) << c.kind;
  // Red sits in the low byte: 73 is 0x49, 200 is 0xC8 and 6 is 0x06, together 0x0006C849.
  EXPECT_EQ(kReportGreen, 73u | (200u << 8) | (6u << 16));
}

TEST(ReportExportTest, LineBytesAndDefaultExtension) {
  // The length 8 is spelled out because the text contains zero bytes; without it the string would
  // end after the A.
  EXPECT_EQ(ExportLineBytes(u"Ab"), std::string("A\0b\0\r\0\n\0", 8));
  const std::u16string longLine(300, u'x');
  const std::string cut = ExportLineBytes(longLine);
  // 300 characters are cut to 253, then CR and LF are added: 255 units of two bytes, 510 in all.
  ASSERT_EQ(cut.size(), (253u + 2u) * 2u);
  // The cut applies to the text before the line end is added, so even an overlong line ends in CR
  // LF.
  EXPECT_EQ(cut.substr(253 * 2), std::string("\r\0\n\0", 4));
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"/x/report", "/x/report.rtf"}, {"/x/report.txt", "/x/report.txt"},
               {"/x.d/report", "/x.d/report.rtf"}, {"/x/.hidden", "/x/.hidden"}};
  // A dot in a folder name does not count as an extension, while the leading dot of ".hidden"
  // does, so that name stays as it is.
  for (const auto& c : cases) EXPECT_EQ(WithDefaultExtension(c.in, u"rtf"), c.out);
}

TEST_F(ReportOutputTest, NothingIsOutputWithoutARunningReport) {
  // A target alone must not be enough to let a line through; a report has to be running as well.
  for (ReportTarget t : {ReportTarget::kPrinter, ReportTarget::kExportFile, ReportTarget::kStatusList}) {
    SetReportTarget(t);
    PrintReportLine(u"stray", 0);
  }
  EXPECT_TRUE(print_.calls.empty());
  // The target outlives the test, so it goes back to the value it has after a report.
  SetReportTarget(ReportTarget::kPrinter);
}

// 62 lines is the smallest report that needs a second page, which then holds a single line.
TEST_F(ReportOutputTest, PrintedPagesHold61Lines) {
  ui_.Queue(ScriptedUi::Answer::PdfPrinter(out_.File("r.pdf")));
  ReportRun run;
  run.target = ReportTarget::kPrinter;
  run.step = Lines(62);
  EXPECT_EQ(Run(std::move(run)), ReportOutcome::kDone);
  EXPECT_EQ(chosen_.outputFile, out_.File("r.pdf"));
  // Start and page, 61 lines, the page break's two calls, one line, then end page and end: 68
  // calls.
  ASSERT_EQ(print_.calls.size(), 2u + 61u + 2u + 1u + 2u);
  EXPECT_EQ(print_.calls[0], "start Ossary Report");
  EXPECT_EQ(print_.calls[1], "page");
  EXPECT_EQ(print_.calls[2], "line 0 L1");
  // Two calls come before the first line, so entry 62 is line number 60, drawn at 60 * 10.
  EXPECT_EQ(print_.calls[62], "line 600 L61");
  EXPECT_EQ(print_.calls[63], "end page");
  EXPECT_EQ(print_.calls[64], "page");
  // The line number starts again at 0 on the new page, and y with it.
  EXPECT_EQ(print_.calls[65], "line 0 L62");
  EXPECT_EQ(print_.calls[66], "end page");
  EXPECT_EQ(print_.calls[67], "end");
  EXPECT_EQ(CurrentReportTarget(), ReportTarget::kPrinter);
}

// Covers the places where a print job can end early: the question, the device, the document start
// and a line in the middle. The first three stop the start itself, so finished is never called;
// the last one surfaces as the outcome of a report that was already running.
TEST_F(ReportOutputTest, PrintFailuresShowTheirMessageAndCancelIsSilent) {
  const struct {
    const char* name;
    ScriptedUi::Answer answer;
    bool failStart;
    int failDrawAt;
    ReportStart start;
    ReportOutcome outcome;
    bool message;
  } cases[] = {
      {"cancel", ScriptedUi::Answer::Cancel(), false, -1, ReportStart::kCancelled, ReportOutcome::kStopped, false},
      {"dialog", ScriptedUi::Answer::PrintFailure(u"no spooler"), false, -1, ReportStart::kFailed,
       ReportOutcome::kStopped, true},
      {"start", ScriptedUi::Answer::PdfPrinter("/x.pdf"), true, -1, ReportStart::kFailed, ReportOutcome::kStopped,
       true},
      {"draw", ScriptedUi::Answer::PdfPrinter("/x.pdf"), false, 3, ReportStart::kStarted,
       ReportOutcome::kPrintFailed, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A script of its own for each case lets the question counts below start from zero.
    ScriptedUi ui;
    ui.Queue(c.answer);
    print_ = PrintLog{};
    print_.failStart = c.failStart;
    print_.failDrawAt = c.failDrawAt;
    // kNone differs from the kPrinter that a finished report leaves behind, so the check below can
    // tell an untouched target from a restored one.
    SetReportTarget(ReportTarget::kNone);
    ReportRun run;
    run.target = ReportTarget::kPrinter;
    run.step = Lines(10);
    EXPECT_EQ(Run(std::move(run), c.start), c.outcome);
    const auto questions = ui.Questions();
    // The printer question comes first; a failure adds exactly one message box, and a cancel adds
    // none.
    ASSERT_EQ(questions.size(), c.message ? 2u : 1u);
    EXPECT_EQ(questions[0].kind, ScriptedUi::Kind::kChoosePrinter);
    if (c.message) {
      EXPECT_EQ(questions[1].text, u"Windows failed to load printer resource.");
      EXPECT_EQ(questions[1].caption, u"Error");
      EXPECT_EQ(questions[1].flags, MB_OK | MB_ICONEXCLAMATION);
    }
    EXPECT_FALSE(IsReportRunning());
    // A report that never started leaves the target as it was; one that ran sets it back to 1.
    EXPECT_EQ(CurrentReportTarget(),
              c.start == ReportStart::kStarted ? ReportTarget::kPrinter : ReportTarget::kNone);
    if (c.failDrawAt >= 0) EXPECT_EQ(print_.calls.back(), "abort");  // never finished as printed
  }
  EXPECT_NE(ErrorLog().find("print job failed"), std::string::npos);
}

TEST_F(ReportOutputTest, ExportWritesUtf16LinesWithOrWithoutMark) {
  auto step = [] {
    PrintReportLine(u"Title", 0);
    // Seven characters over the limit, so the line must come out with 253 of them.
    PrintReportLine(std::u16string(260, u'y').c_str(), 0);
    // An empty line is still a line and puts a bare CR LF into the file.
    PrintReportLine(u"", 0);
    return false;
  };
  const std::string expected =
      Bytes(u"Title\r\n") + Bytes(std::u16string(253, u'y')) + Bytes(u"\r\n") + Bytes(u"\r\n");
  EXPECT_EQ(Run(Export(out_.File("a.txt"), step, false)), ReportOutcome::kDone);
  EXPECT_EQ(FileBytes(out_.File("a.txt")), expected);
  EXPECT_EQ(Run(Export(out_.File("b.rtf"), step, true)), ReportOutcome::kDone);
  // The mark stands once at the head of the file, not before each line.
  EXPECT_EQ(FileBytes(out_.File("b.rtf")), "\xFF\xFE" + expected);
  EXPECT_EQ(platform::ListFiles(out_.path(), "*").size(), 2u);  // no temporary file left
}

TEST_F(ReportOutputTest, FailedOrStoppedExportKeepsTheEarlierFile) {
  // Not creatable: the folder does not exist.
  EXPECT_EQ(StartReport(Export(out_.File("missing/a.txt"), Lines(3), false)), ReportStart::kFailed);
  // The run has no window and no finished hook here; the failure shows in the return value and in
  // one message box.
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"File Not Created");
  EXPECT_EQ(ui_.Questions()[0].caption, u"Error");
  EXPECT_FALSE(platform::FolderExists(out_.File("missing")));
  // Stopped mid-way (its window closed): the earlier file stays whole.
  ASSERT_TRUE(platform::WriteFileAtomic(out_.File("a.txt"), "earlier"));
  // One step a slice, with a time budget too large to matter, so the report is still far from its
  // 100 lines when it is stopped.
  SetReportSliceBudget(1000, 1);
  ReportOutcome outcome = ReportOutcome::kDone;
  ReportRun run = Export(out_.File("a.txt"), Lines(100, 1), false);
  run.window = window_;
  run.finished = [&outcome](ReportOutcome o) { outcome = o; };
  ASSERT_EQ(StartReport(std::move(run)), ReportStart::kStarted);
  platform::PumpMessages();
  // Stopping calls finished before it returns, so the outcome can be checked on the next line.
  StopReport(window_);
  EXPECT_EQ(outcome, ReportOutcome::kStopped);
  EXPECT_EQ(FileBytes(out_.File("a.txt")), "earlier");
  // Just the earlier file is left; the temporary one was removed with the stopped run.
  EXPECT_EQ(platform::ListFiles(out_.path(), "*").size(), 1u);
  EXPECT_EQ(ui_.Questions().size(), 1u);  // a stop is no failure
}

// The step limit of 2 decides where slices end, because 1000 ms are not used up by such short
// steps.
TEST_F(ReportOutputTest, OneReportAtATimeInSlices) {
  SetReportSliceBudget(1000, 2);
  std::vector<std::u16string> listed;
  int slices = 0;
  ReportRun run;
  run.window = window_;
  run.target = ReportTarget::kStatusList;
  run.step = Lines(5, 1);
  run.listSink = [&listed](std::u16string_view text, uint32_t colour) {
    // The sink receives the value exactly as PrintReportLine was given it, here the kind 1 and not
    // the green it stands for.
    EXPECT_EQ(colour, 1u);
    listed.emplace_back(text);
  };
  run.afterSlice = [&slices] { ++slices; };
  ASSERT_EQ(StartReport(std::move(run)), ReportStart::kStarted);
  EXPECT_TRUE(listed.empty());  // nothing runs inside the start
  ReportRun second;
  second.target = ReportTarget::kDisplay;
  second.step = [] { return false; };
  // The second report is turned away, not queued, and the first goes on undisturbed.
  EXPECT_EQ(StartReport(std::move(second)), ReportStart::kBusy);
  platform::PumpMessages();
  // One pump handles one slice, and a slice is two steps of one line each.
  EXPECT_EQ(listed.size(), 2u);
  while (IsReportRunning()) platform::PumpMessages();
  EXPECT_EQ(listed.size(), 5u);
  // Five steps at two a slice make slices of 2, 2 and 1, and the hook runs after the last one too.
  EXPECT_EQ(slices, 3);
  EXPECT_EQ(CurrentReportTarget(), ReportTarget::kPrinter);
}

TEST_F(ReportOutputTest, ForeignLinesNeverEnterARunningReport) {
  std::vector<std::u16string> listed;
  ReportRun run;
  run.target = ReportTarget::kParametersList;
  run.step = [] {
    // On the UI thread, inside a slice and outside a foreign scope: the one line of the three that
    // meets all conditions.
    PrintReportLine(u"own", 0);
    {
      ForeignReportLines foreign;  // as the system log's line-printer line takes
      PrintReportLine(u"logged inside", 0);
    }
    std::thread worker([] { PrintReportLine(u"from a worker", 0); });
    // Joined before the step returns, so the worker's line certainly falls inside the slice and is
    // dropped because of its thread alone.
    worker.join();
    return false;
  };
  run.listSink = [&listed](std::u16string_view text, uint32_t) { listed.emplace_back(text); };
  Run(std::move(run));
  EXPECT_EQ(listed, std::vector<std::u16string>{u"own"});
  // The sink is detached when the run ends, so a later line cannot reach the captured vector.
  PrintReportLine(u"between reports", 0);
  EXPECT_EQ(listed.size(), 1u);
}

TEST_F(ReportOutputTest, ExportCommandAsksInTheLogsFolderAndAddsTheExtension) {
  ui_.Queue(ScriptedUi::Answer::Path(out_.File("status")));
  std::vector<bool> running;
  ReportWindowHooks hooks;
  hooks.window = window_;
  hooks.displayTarget = ReportTarget::kStatusList;
  hooks.exportSpec = kRtuStatusExport;
  // Each command calls prepare for a new step, so a repeated export begins again at L1.
  hooks.prepare = [] { return Lines(2); };
  hooks.setRunning = [&running](bool r) { running.push_back(r); };
  ASSERT_TRUE(HandleReportMenuCommand(kExportReportCommand, hooks));
  EXPECT_EQ(LastReportMenuStart(), ReportStart::kStarted);
  PumpReportToEnd();
  // The window hears true at the start and false at the end, once each.
  EXPECT_EQ(running, (std::vector<bool>{true, false}));
  const auto q = ui_.Questions();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].kind, ScriptedUi::Kind::kChooseFile);
  EXPECT_TRUE(q[0].save);
  EXPECT_EQ(q[0].start, logs_.path());
  EXPECT_EQ(q[0].text, u"txt Files (*.txt)|*.txt");
  EXPECT_EQ(q[0].caption, u"");
  // The typed name "status" gets the rtf of the export's settings, although the filter offers
  // *.txt.
  EXPECT_EQ(FileBytes(out_.File("status.rtf")), "\xFF\xFE" + Bytes(u"L1\r\nL2\r\n"));
  // Cancelled: nothing runs.
  EXPECT_TRUE(HandleReportMenuCommand(kExportReportCommand, hooks));
  // No answer is queued for this second dialog, and the command reports that as a cancel.
  EXPECT_EQ(LastReportMenuStart(), ReportStart::kCancelled);
  // False tells the window that the command is not one of the report menu's.
  EXPECT_FALSE(HandleReportMenuCommand(1234, hooks));
}

// A name typed without an extension names the file the extension is added
// to, which the save dialog did not ask about: when that file exists, the
// operator is asked before it is replaced.
TEST_F(ReportOutputTest, ExportAsksBeforeReplacingTheFileItsExtensionNames) {
  const std::string existing = out_.File("history.csv");
  ASSERT_TRUE(platform::WriteFileAtomic(existing, "earlier export"));
  ReportWindowHooks hooks;
  hooks.window = window_;
  hooks.displayTarget = ReportTarget::kStatusList;
  hooks.exportSpec = kStatusLogExport;
  hooks.prepare = [] { return Lines(2); };
  const std::u16string question = u"history.csv already exists.\nDo you want to replace it?";

  ui_.Queue(ScriptedUi::Answer::Path(out_.File("history")));
  // Answers are used in the order they were queued: first the path for the dialog, then the button
  // for the replace question.
  ui_.Queue(ScriptedUi::Answer::Button(IDNO));
  ASSERT_TRUE(HandleReportMenuCommand(kExportReportCommand, hooks));
  EXPECT_EQ(LastReportMenuStart(), ReportStart::kCancelled);
  PumpReportToEnd();
  // A No ends the command before a file is touched.
  EXPECT_EQ(FileBytes(existing), "earlier export");
  auto q = ui_.Questions();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[1].kind, ScriptedUi::Kind::kMessageBox);
  EXPECT_EQ(q[1].owner, window_);
  EXPECT_EQ(q[1].text, question);
  EXPECT_EQ(q[1].caption, u"Confirm Save As");
  // The mask leaves the button set and drops the icon and default-button bits, which this test
  // does not fix.
  EXPECT_EQ(q[1].flags & MB_TYPEMASK, MB_YESNO);

  ui_.Queue(ScriptedUi::Answer::Path(out_.File("history")));
  ui_.Queue(ScriptedUi::Answer::Button(IDYES));
  ASSERT_TRUE(HandleReportMenuCommand(kExportReportCommand, hooks));
  EXPECT_EQ(LastReportMenuStart(), ReportStart::kStarted);
  PumpReportToEnd();
  // The old content is replaced as a whole; nothing of "earlier export" remains behind the new
  // lines.
  EXPECT_EQ(FileBytes(existing), "\xFF\xFE" + Bytes(u"L1\r\nL2\r\n"));

  // A name with its extension, or one whose file is new, needs no question
  // besides the dialog's own.
  ui_.Queue(ScriptedUi::Answer::Path(existing));
  ASSERT_TRUE(HandleReportMenuCommand(kExportReportCommand, hooks));
  EXPECT_EQ(LastReportMenuStart(), ReportStart::kStarted);
  PumpReportToEnd();
  ui_.Queue(ScriptedUi::Answer::Path(out_.File("fresh")));
  ASSERT_TRUE(HandleReportMenuCommand(kExportReportCommand, hooks));
  EXPECT_EQ(LastReportMenuStart(), ReportStart::kStarted);
  PumpReportToEnd();
  EXPECT_EQ(ui_.Questions().size(), 6u);  // four dialogs, two questions
  EXPECT_EQ(FileBytes(out_.File("fresh.csv")), "\xFF\xFE" + Bytes(u"L1\r\nL2\r\n"));
}

}  // namespace
