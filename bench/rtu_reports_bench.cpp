// The RTU Parameters Report of 512 RTUs (a third each Whelen controllers,
// voice sirens and IP units with ten programmed codes of eight steps) run as
// the report window runs it: in slices of the report runner into a list.
// Figures: the whole report, the longest stretch of one slice on the UI
// thread (goal: under 50 ms) and the longest single step (one RTU).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/rtu_ini_image.h"
#include "bench/station_files.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "station/core/record_files.h"
#include "station/core/report_runner.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/logs/rtu_reports.h"

namespace {

using Clock = std::chrono::steady_clock;

// Builds the 512 records back to back, so RTU n starts at (n - 1) * sizeof rec. The remainder n %
// 3 picks the type: RTU 1 is a YD-4, RTU 2 an Orvalent-NX and RTU 3 a Whelen. One buffer serves
// all records and is zeroed each time, so no text of the previous RTU remains behind a shorter
// one.
std::string RtuFile() {
  static const char* kTypes[] = {"YLT Whelen\xAE Omni", "YD-4", "Orvalent-NX"};
  std::string bytes;
  RtuRecord rec;
  for (int n = 1; n <= 512; ++n) {
    std::memset(&rec, 0, sizeof rec);
    std::snprintf(rec.numberText, sizeof rec.numberText, "%03d", n);
    std::strcpy(rec.unitType, kTypes[n % 3]);
    // Written by byte offset from the start of the record. The text takes eight bytes with its
    // terminator, so the offset has to move along if the record's layout changes.
    std::strcpy(reinterpret_cast<char*>(&rec) + 576, "154.525");
    bytes.append(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  return bytes;
}

std::string ProgramIni() {
  std::string text;
  char line[96];
  for (int n = 1; n <= 512; ++n) {
    std::snprintf(line, sizeof line, "[RTU %03d]\r\nName=Siren %d\r\n", n, n);
    text += line;
    for (int c = 1; c <= 10; ++c) {
      for (int s = 1; s <= 8; ++s) {
        // Each pair of lines describes one step. Step 2 gets opcode 9 and the others their own
        // number, so every code runs 1, 9, 3, 4 up to 8. The longest pair is 42 characters, well
        // inside the 96-byte buffer.
        std::snprintf(line, sizeof line, "Code%02d_Opcode%02d=%d\r\nCode%02d_String%02d=Msg-%d\r\n", c, s,
                      s == 2 ? 9 : s, c, s, s);
        text += line;
      }
    }
  }
  return bench_support::Utf16FileBytes(text);
}

void BM_RtuParametersReport512(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "ossary-rtu-reports-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  LoadDefaultStrings();
  platform::SetUiThread();
  WriteStationFiles(dir, 512);
  platform::WriteFileAtomic(dir + "/rtu.dat", RtuFile());
  // Has to follow WriteStationFiles, which writes an rtu.ini of names and addresses only. This
  // write replaces it with the programmed codes.
  platform::WriteFileAtomic(dir + "/rtu.ini", ProgramIni());
  DataFolder = dir;
  RtuCount = 512;
  double longestMs = 0, longestStepMs = 0;
  size_t lines = 0, slices = 0;
  for (auto _ : state) {
    // Lines and slices restart with each run, so their counters show the last report, while the
    // two longest times are maxima over all runs.
    lines = slices = 0;
    Clock::time_point sliceStart{};
    ReportRun run;
    run.target = ReportTarget::kParametersList;
    auto steps = RunRtuParametersReport(nullptr, 1, 512);
    // The lambdas refer to locals of this iteration, so the message loop below must see the report
    // end before the iteration does.
    run.step = [&] {
      const Clock::time_point t0 = Clock::now();
      // A zero time point means that no slice is open. The first step of a slice stores its start,
      // and afterSlice measures from there and sets it back to zero.
      if (sliceStart == Clock::time_point{}) sliceStart = t0;
      const bool more = steps();
      const double stepMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      longestStepMs = std::max(longestStepMs, stepMs);
      return more;
    };
    run.listSink = [&lines](std::u16string_view, uint32_t) { ++lines; };
    run.afterSlice = [&] {
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sliceStart).count();
      longestMs = std::max(longestMs, ms);
      sliceStart = Clock::time_point{};
      ++slices;
    };
    if (StartReport(std::move(run)) != ReportStart::kStarted) {
      state.SkipWithError("the report did not start");
      break;
    }
    while (IsReportRunning()) platform::PumpMessages();
  }
  state.counters["longest_slice_ms"] = longestMs;
  state.counters["longest_step_ms"] = longestStepMs;
  state.counters["slices"] = static_cast<double>(slices);
  state.counters["lines"] = static_cast<double>(lines);
  DataFolder.clear();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_RtuParametersReport512)->Unit(benchmark::kMillisecond);

}  // namespace
