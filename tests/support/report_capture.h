// Runs a piece of code as a report into a list and gives back the lines it
// emitted through PrintReportLine, each with the colour argument it passed.
// Header-only: the report output lives in station/core, which the test
// program links.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "station/core/report_runner.h"

namespace testing_support {

struct CapturedReport {
  std::vector<std::u16string> lines;
  std::vector<uint32_t> colours;  // as passed: colour kinds or colours
};

// Runs a whole report (its step function) into a list.
inline CapturedReport CaptureReport(std::function<bool()> step) {
  CapturedReport captured;
  ReportRun run;
  run.target = ReportTarget::kStatusList;
  run.step = std::move(step);
  run.listSink = [&captured](std::u16string_view text, uint32_t colour) {
    captured.lines.emplace_back(text);
    captured.colours.push_back(colour);
  };
  if (StartReport(std::move(run)) == ReportStart::kStarted) PumpReportToEnd();
  return captured;
}

inline CapturedReport CaptureReportLines(const std::function<void()>& body) {
  return CaptureReport([&body] {
    body();
    return false;
  });
}

}  // namespace testing_support
