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

inline CapturedReport CaptureReportLines(const std::function<void()>& body) {
  CapturedReport captured;
  ReportRun run;
  run.target = ReportTarget::kStatusList;
  run.step = [&body] {
    body();
    return false;
  };
  run.listSink = [&captured](std::u16string_view text, uint32_t colour) {
    captured.lines.emplace_back(text);
    captured.colours.push_back(colour);
  };
  if (StartReport(std::move(run)) == ReportStart::kStarted) PumpReportToEnd();
  return captured;
}

}  // namespace testing_support
