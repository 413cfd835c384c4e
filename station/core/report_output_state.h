// The report output's state as the report runner drives it. Only
// report_output.cpp and report_runner.cpp include this.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sync.h"
#include "station/core/report_output.h"

namespace report_detail {

struct OutputState {
  platform::CriticalSection lock;  // guards everything below
  ReportTarget target = ReportTarget::kNone;
  bool running = false;            // a report owns the output
  // Print job.
  std::unique_ptr<ReportPrinter> printer;  // of the last print question
  bool pageOpen = false;           // a document is started and a page open
  int32_t lineCount = 0;           // the next line's number on the page
  bool printFailed = false;
  std::string printWhy;
  // Export file (a temporary file beside the chosen name).
  int exportFd = -1;
  bool exportFailed = false;
  // Targets 4 and 5.
  std::function<void(std::u16string_view, uint32_t)> listSink;
};

OutputState& State();

// Set on the UI thread while the running report's slice runs.
void SetInsideSlice(bool inside);
// The ForeignReportLines scope of the calling thread.
void EnterForeignLines();
void LeaveForeignLines();

// The print question and the device: kPrint with the printer stored in the
// state; kCancel silently; kFailed after the failure message.
platform::PrintAnswer AskReportPrinter(HWND window);

}  // namespace report_detail
