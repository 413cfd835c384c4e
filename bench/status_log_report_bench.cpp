// The status log report over real archives of a server station: one month of
// 100,000 records in date order, and twelve months of 10,000 records each in
// the order by RTU for RTUs 1 to 512. Each record output is formatted in its
// export form, as the export target does. The report runs as the window runs
// it: steps of StatusLogReportRun::kStepBudget units in the report runner's
// slices (15 ms of the clock each). Besides the total time, the longest slice
// is reported (longest_slice_ms): the longest stretch during which the UI
// thread does nothing else.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "station/core/report_runner.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/logs/status_log_report.h"
#include "tests/support/temp_folder.h"

namespace {


class ArchiveStation {
 public:
  ArchiveStation() {
    LoadDefaultStrings();
    data_ = platform::JoinPath(folder_.path(), "data");
    platform::CreateFolder(data_);
    DataFolder = data_;
    IsClientStation = 0;
  }
  ~ArchiveStation() { DataFolder.clear(); }

  // AlarmLog<MM>_26.DAT of n records spread over RTUs 1..512 and the month's days.
  bool WriteMonth(uint32_t month, uint32_t n, uint32_t firstSequence) const {
    std::string bytes(static_cast<size_t>(n) * kSystemLogRecordSize, '\0');
    for (uint32_t i = 0; i < n; ++i) {
      SystemLogRecord rec{};
      std::snprintf(rec.sequence, sizeof rec.sequence, "%07u", (firstSequence + i) % 10000000);
      std::snprintf(rec.date, sizeof rec.date, "%02u/%02u/26", month, 1 + i % 28);
      std::snprintf(rec.time, sizeof rec.time, "%02u:%02u:%02u", i % 24, i % 60, (i * 7) % 60);
      std::memcpy(rec.ackDate, "00/00/00", 9);
      std::memcpy(rec.ackTime, "00:00:00", 9);
      std::snprintf(rec.source, sizeof rec.source, "%03u", 1 + i % 512);
      rec.eventCode = static_cast<uint8_t>(1 + i % 96);
      const char16_t text[] = u"Power Fail, Battery Low, Site 123";
      std::memcpy(rec.text, text, sizeof text);
      rec.state = 1;
      std::memcpy(bytes.data() + static_cast<size_t>(i) * kSystemLogRecordSize, &rec, kSystemLogRecordSize);
    }
    return platform::WriteFileAtomic(platform::JoinPath(data_, StatusLogMonthFileName(month, 2026)), bytes);
  }

 private:
  testing_support::TempFolder folder_;
  std::string data_;
};

class ExportSink : public StatusLogReportSink {
 public:
  void OutputRecord(const SystemLogRecord& rec, uint32_t) override {
    bytes += FormatStatusLogLine(rec, true).size();
    ++records;
  }
  void OutputSeparator() override { ++separators; }
  void SetProgress(uint32_t) override {}
  void ShowError(const char16_t*) override {}
  size_t bytes = 0, records = 0, separators = 0;
};

SYSTEMTIME At(uint16_t month, uint16_t day, uint16_t h, uint16_t mi, uint16_t s) {
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = h;
  t.wMinute = mi;
  t.wSecond = s;
  return t;
}

void RunReport(benchmark::State& state, const StatusLogSelections& sel) {
  double longest = 0;
  size_t slices = 0, records = 0;
  for (auto _ : state) {
    ExportSink sink;
    StatusLogReportRun report(sel, sink);
    auto last = std::chrono::steady_clock::now();
    ReportRun run;
    run.target = ReportTarget::kDisplay;
    run.step = [&report] { return !report.Step(StatusLogReportRun::kStepBudget); };
    // PumpReportToEnd runs one slice after the other: the time between two
    // slice ends is one slice.
    run.afterSlice = [&last, &longest, &slices] {
      const auto now = std::chrono::steady_clock::now();
      longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
      ++slices;
    };
    if (StartReport(std::move(run)) != ReportStart::kStarted) {
      state.SkipWithError("the report did not start");
      return;
    }
    PumpReportToEnd();
    records = sink.records;
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.counters["records"] = static_cast<double>(records);
  state.counters["slices"] = static_cast<double>(slices) / static_cast<double>(state.iterations());
  state.counters["longest_slice_ms"] = longest;
}

void BM_DateOrderMonthOf100000(benchmark::State& state) {
  ArchiveStation station;
  if (!station.WriteMonth(3, 100000, 1)) {
    state.SkipWithError("cannot write the archive");
    return;
  }
  StatusLogSelections sel = DefaultStatusLogSelections(At(3, 1, 0, 0, 0), 512);
  sel.to = At(3, 31, 23, 59, 59);
  sel.toRtu = "512";
  RunReport(state, sel);
}
BENCHMARK(BM_DateOrderMonthOf100000)->Unit(benchmark::kMillisecond);

void BM_RtuOrderTwelveMonthsRtus1To512(benchmark::State& state) {
  ArchiveStation station;
  for (uint32_t m = 1; m <= 12; ++m) {
    if (!station.WriteMonth(m, 10000, (m - 1) * 10000 + 1)) {
      state.SkipWithError("cannot write the archives");
      return;
    }
  }
  StatusLogSelections sel = DefaultStatusLogSelections(At(1, 1, 0, 0, 0), 512);
  sel.to = At(12, 31, 23, 59, 59);
  sel.fromRtu = "001";
  sel.toRtu = "512";
  sel.sortByRtu = true;
  RunReport(state, sel);
}
BENCHMARK(BM_RtuOrderTwelveMonthsRtus1To512)->Unit(benchmark::kMillisecond);

}  // namespace
