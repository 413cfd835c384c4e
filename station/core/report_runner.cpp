/*
 * Runs one report at a time in short slices driven by window messages, so that other messages get
 * their turn in between. StartReport opens the print job or a temporary export file, arms the
 * shared output state and posts the first slice; a slice calls the report's step until the budget
 * is used up, then posts the next one or ends the run. A started run ends in Finish, whether it is
 * done, failed or stopped. The g_ variables have no lock, so these functions belong on the UI
 * thread; the output state has one, because lines may arrive from other threads.
 */
#include "station/core/report_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/ui_services.h"
#include "station/core/error_log.h"
#include "station/core/report_output_state.h"
#include "station/core/ui_strings.h"

namespace {

constexpr UINT kSliceMessage = WM_APP + 0x165;
constexpr int kTextError = 32;
constexpr int kTextFileNotCreated = 403;

// Lives from a successful start until Finish takes it.
struct Running {
  ReportRun run;
  std::string tempPath;  // export: the file being written
};

std::unique_ptr<Running> g_run;
HWND g_pump = nullptr;
// True while a slice message is in the queue, so that at most one is under way.
bool g_slicePosted = false;
uint32_t g_budgetMs = 15;
// A slice ends at whichever limit it meets first, time or steps.
uint32_t g_maxSteps = 1000000;

void RunSlice();

HWND PumpWindow() {
  if (g_pump == nullptr || !IsWindow(g_pump)) {
    g_pump = platform::CreateWindowHandle([](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
      if (msg == kSliceMessage) {
        // Cleared before the slice runs; otherwise PostNextSlice would find it set and the report
        // would stop after one slice.
        g_slicePosted = false;
        RunSlice();
      }
      return 0;
    });
  }
  return g_pump;
}

void PostNextSlice() {
  // A message left by a stopped report serves the next one, so a second would only double the
  // pace.
  if (g_slicePosted) return;
  g_slicePosted = PostMessage(PumpWindow(), kSliceMessage, 0, 0) != FALSE;
}

void ShowFileNotCreated(HWND window) {
  platform::MessageBoxU16(window, u_strings[kTextFileNotCreated], u_strings[kTextError], MB_OK | MB_ICONEXCLAMATION);
}

// Creates the temporary file beside path; -1 when it cannot be made.
int CreateExportTemp(const std::string& path, std::string& tempPath) {
  // Being in the same folder keeps the later rename within one file system, where it replaces the
  // target in a single step.
  tempPath = path + ".XXXXXX";
  std::string buffer = tempPath;
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) return -1;
  tempPath = buffer;
  // mkstemp makes the file owner-only; an export gets the usual mode.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  return fd;
}

bool CloseFd(int fd) {
  // Synced first, so that a late write error is known before the file takes its final name. The
  // close happens even when the sync failed.
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

// Ends the run: releases the output and finishes or removes what it made.
void Finish(ReportOutcome outcome) {
  // Taken out before anything else: a Finish or StartReport called from a message box or the
  // finished hook then finds no run in progress.
  std::unique_ptr<Running> ended = std::move(g_run);
  if (ended == nullptr) return;
  ReportRun& run = ended->run;
  report_detail::OutputState& s = report_detail::State();
  std::string printWhy;
  int exportFd = -1;
  bool exportFailed = false;
  {
    platform::CriticalSectionLock hold(s.lock);
    s.running = false;
    s.target = ReportTarget::kPrinter;
    s.listSink = nullptr;
    if (run.target == ReportTarget::kPrinter && s.printer != nullptr) {
      ReportPrinter& p = *s.printer;
      if (outcome == ReportOutcome::kDone && !s.printFailed) {
        // The page must end before the document. When EndPage fails, EndDocument is not tried and
        // the job is aborted below.
        if ((s.pageOpen && !p.EndPage()) || !p.EndDocument()) {
          s.printFailed = true;
          s.printWhy = "ending the document failed: " + p.LastError();
        }
      }
      if (outcome != ReportOutcome::kDone || s.printFailed) p.AbortDocument();
      // RunSlice passes kDone for a job that failed midway too; the flag turns it into
      // kPrintFailed here. A stopped run keeps its outcome and shows no message.
      if (outcome == ReportOutcome::kDone && s.printFailed) {
        outcome = ReportOutcome::kPrintFailed;
        printWhy = s.printWhy;
      }
      s.pageOpen = false;
    }
    // Taken out of the state under the lock, so no line can be written to the descriptor once it
    // is closed.
    exportFd = s.exportFd;
    exportFailed = s.exportFailed;
    s.exportFd = -1;
  }
  if (run.target == ReportTarget::kPrinter) {
    OpenReportPrinter(run.window, 0);
    if (outcome == ReportOutcome::kPrintFailed) ReportPrintFailed(run.window, printWhy);
  }
  if (run.target == ReportTarget::kExportFile) {
    // Closed before the rename, so the chosen name never refers to a half-written file.
    const bool closed = exportFd < 0 || CloseFd(exportFd);
    bool kept = false;
    if (outcome == ReportOutcome::kDone) {
      if (exportFailed || !closed) {
        LogError(("export write failed: " + run.exportPath).c_str(), __LINE__, "report_output");
      } else if (std::rename(ended->tempPath.c_str(), run.exportPath.c_str()) != 0) {
        LogError(("export rename failed: " + run.exportPath + ": " + std::strerror(errno)).c_str(), __LINE__,
                 "report_output");
      } else {
        kept = true;
      }
      if (!kept) outcome = ReportOutcome::kExportFailed;
    }
    // Stopped and failed runs end here too: the temporary file goes and an earlier export under
    // the chosen name stays.
    if (!kept) ::unlink(ended->tempPath.c_str());
    if (outcome == ReportOutcome::kExportFailed) ShowFileNotCreated(run.window);
  }
  // Called last, when the output is free again, so the hook can start another report.
  if (run.finished) run.finished(outcome);
}

// Looks at the flag of the run's own target alone, because printFailed can still be set from an
// earlier print job.
bool FailedMidway(const ReportRun& run) {
  report_detail::OutputState& s = report_detail::State();
  platform::CriticalSectionLock hold(s.lock);
  return (run.target == ReportTarget::kPrinter && s.printFailed) ||
         (run.target == ReportTarget::kExportFile && s.exportFailed);
}

void RunSlice() {
  // A message posted for a run that has since been stopped arrives here and does nothing.
  if (g_run == nullptr) return;
  ReportRun& run = g_run->run;
  const uint64_t start = GetTickCount64();
  uint32_t steps = 0;
  bool more = true;
  report_detail::SetInsideSlice(true);
  while (more) {
    more = run.step();
    // Tested after the step, so even a budget of 0 ms makes progress by one step a slice.
    if (++steps >= g_maxSteps || GetTickCount64() - start >= g_budgetMs) break;
  }
  report_detail::SetInsideSlice(false);
  if (g_run == nullptr) return;  // a step stopped the run
  if (g_run->run.afterSlice) g_run->run.afterSlice();
  if (g_run == nullptr) return;
  // A failed print job or export is not worth finishing: it never counts.
  if (FailedMidway(g_run->run)) {
    Finish(ReportOutcome::kDone);
  } else if (!more) {
    Finish(ReportOutcome::kDone);
  } else {
    PostNextSlice();
  }
}

ReportStart StartPrintJob(const ReportRun& run) {
  const platform::PrintAnswer answer = report_detail::AskReportPrinter(run.window);
  if (answer == platform::PrintAnswer::kCancel) return ReportStart::kCancelled;
  if (answer != platform::PrintAnswer::kPrint) return ReportStart::kFailed;
  report_detail::OutputState& s = report_detail::State();
  std::string why;
  {
    platform::CriticalSectionLock hold(s.lock);
    ReportPrinter& p = *s.printer;
    if (!p.StartDocument(kReportDocumentName)) {
      why = "starting the document failed: " + p.LastError();
    } else if (!p.StartPage()) {
      why = "starting the page failed: " + p.LastError();
      // The document has already started and must be ended; the reason is read first, before
      // another call to the device.
      p.AbortDocument();
    } else {
      s.pageOpen = true;
      s.lineCount = 0;
      s.printFailed = false;
      s.printWhy.clear();
    }
  }
  // Shown after the lock is released, as a message box keeps other messages running while it is
  // open.
  if (!why.empty()) {
    OpenReportPrinter(run.window, 0);
    ReportPrintFailed(run.window, why);
    return ReportStart::kFailed;
  }
  return ReportStart::kStarted;
}

ReportStart StartExport(const ReportRun& run, std::string& tempPath, int& fd) {
  fd = -1;
  // A path shorter than four characters is refused without trying to create a file.
  if (run.exportPath.size() >= 4) fd = CreateExportTemp(run.exportPath, tempPath);
  if (fd < 0) {
    LogError(("export file not created: " + run.exportPath + ": " + std::strerror(errno)).c_str(), __LINE__,
             "report_output");
    ShowFileNotCreated(run.window);
    return ReportStart::kFailed;
  }
  // Written before the output state gets the descriptor, so the mark precedes every line.
  if (run.byteOrderMark && ::write(fd, "\xFF\xFE", 2) != 2) {
    ::close(fd);
    ::unlink(tempPath.c_str());
    LogError(("export write failed: " + run.exportPath).c_str(), __LINE__, "report_output");
    ShowFileNotCreated(run.window);
    return ReportStart::kFailed;
  }
  return ReportStart::kStarted;
}

}  // namespace

ReportStart StartReport(ReportRun run) {
  // Checked before the print question, so a busy runner does not bother the operator.
  if (g_run != nullptr) return ReportStart::kBusy;
  if (!run.step) return ReportStart::kFailed;
  auto running = std::make_unique<Running>();
  int fd = -1;
  if (run.target == ReportTarget::kPrinter) {
    const ReportStart started = StartPrintJob(run);
    // Returns before the shared state is armed, which leaves the current target as it was.
    if (started != ReportStart::kStarted) return started;
  } else if (run.target == ReportTarget::kExportFile) {
    const ReportStart started = StartExport(run, running->tempPath, fd);
    if (started != ReportStart::kStarted) return started;
  }
  report_detail::OutputState& s = report_detail::State();
  {
    platform::CriticalSectionLock hold(s.lock);
    s.running = true;
    s.target = run.target;
    s.exportFd = fd;
    s.exportFailed = false;
    // Copied while run is still whole; it is moved away just below.
    s.listSink = run.listSink;
  }
  running->run = std::move(run);
  g_run = std::move(running);
  // The first slice comes by message, so the caller gets its result before a line is emitted.
  PostNextSlice();
  return ReportStart::kStarted;
}

void StopReport(HWND window) {
  // The window must match, so closing one window does not end another's report.
  if (g_run != nullptr && g_run->run.window == window) Finish(ReportOutcome::kStopped);
}

void StopAllReports() { Finish(ReportOutcome::kStopped); }

bool IsReportRunning() { return g_run != nullptr; }

HWND RunningReportWindow() { return g_run != nullptr ? g_run->run.window : nullptr; }

void SetReportSliceBudget(uint32_t budgetMs, uint32_t maxSteps) {
  g_budgetMs = budgetMs;
  g_maxSteps = maxSteps == 0 ? 1 : maxSteps;
}

// Calls the slices directly instead of waiting for messages. One still queued finds no run later
// and merely clears its flag.
void PumpReportToEnd() {
  while (g_run != nullptr) RunSlice();
}
