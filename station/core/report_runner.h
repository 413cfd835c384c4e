// The report runner: one report at a time owns the report output, and it runs
// in slices on the UI thread so that no report holds the thread (and the
// link's 25 ms timers) for more than a few milliseconds at a stretch.
//
// A report is a step function: each call emits a few lines through
// PrintReportLine (one RTU, one block of log records) and returns false when
// the report is done. The runner calls it from posted messages, each slice
// running steps until its time budget is spent, and ends the run cleanly:
// a print job is finished (or aborted when the run was stopped), an export is
// renamed into place when whole or removed, the target goes back to 1.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/win_types.h"
#include "station/core/report_output.h"

enum class ReportOutcome : uint8_t {
  kDone,          // every line went out (printed, exported whole, listed)
  kStopped,       // the window closed or the station shut down mid-report
  kPrintFailed,   // the print job ended in error: not printed
  kExportFailed,  // a write failed: no file (an earlier one kept)
};

struct ReportRun {
  HWND window = nullptr;  // the report window; it owns the run
  ReportTarget target = ReportTarget::kDisplay;
  // One small step; false when the report is done. Required.
  std::function<bool()> step;
  // Targets 4 and 5: each line of the report with the colour argument it was
  // given (a colour kind or a colour: ReportLineColour turns it into 0x00BBGGRR).
  std::function<void(std::u16string_view text, uint32_t colour)> listSink;
  // After each slice (a window flushes the lines it gathered). Optional.
  std::function<void()> afterSlice;
  // Once, when the run has ended and the output is released. Optional.
  std::function<void(ReportOutcome)> finished;
  // Target 3: the file chosen (default extension already applied) and its spec.
  std::string exportPath;
  bool byteOrderMark = false;
};

enum class ReportStart : uint8_t {
  kStarted,    // running; finished will be called
  kBusy,       // another report owns the output: refused, nothing changed
  kCancelled,  // the print question was cancelled: silent, nothing changed
  kFailed,     // no print job or no export file (its message was shown)
};

// Starts a run. For the printer it asks the print question (OpenReportPrinter)
// and starts the document "Ossary Report" and its first page; for an export
// it creates the file under a temporary name beside the chosen one ("File Not
// Created" / "Error" when it cannot) and writes the byte-order mark. UI thread.
// finished is called only for kStarted, never from inside StartReport.
ReportStart StartReport(ReportRun run);

// Ends the run of window (its closing), or any run (shutdown), cleanly:
// finished gets kStopped. Nothing when no such run exists. UI thread.
void StopReport(HWND window);
void StopAllReports();

bool IsReportRunning();
HWND RunningReportWindow();

// The slice budget: steps run until budgetMs of the clock have passed or
// maxSteps steps were taken. Defaults 15 ms and 1,000,000 steps. Tests set a
// small step count to see the slices.
void SetReportSliceBudget(uint32_t budgetMs, uint32_t maxSteps);

// Runs the slices of the running report until it ends (tests and benches
// without a message loop; returns at once with no report). UI thread.
void PumpReportToEnd();
