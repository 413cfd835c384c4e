// The start-up prune of the RTU ini stores: a 1.2 MB UTF-16 rtu.ini and an
// 8-bit rtu_config.ini of 512 sections each, an RTU count of 100, so that 412
// sections go from both files (goal: under 100 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/rtu_ini_image.h"
#include "platform/files.h"
#include "station/core/station_globals.h"
#include "station/core/rtu_ini.h"

namespace {

void BM_PruneUnusedRtuSections(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "ossary-rtu-ini-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string ini = bench_support::Utf16FileBytes(bench_support::RtuIniText(512, 6));
  std::string config;
  char line[64];
  for (int n = 1; n <= 512; ++n) {
    std::snprintf(line, sizeof line, "[RTU %03d]\r\nCommunicationMode=0\r\namp1=0\r\namp2=0\r\n", n);
    config += line;
  }
  DataFolder = dir;
  RtuCount = 100;
  for (auto _ : state) {
    state.PauseTiming();
    if (!platform::WriteFileAtomic(dir + "/rtu.ini", ini) || !platform::WriteFileAtomic(dir + "/rtu_config.ini", config)) {
      state.SkipWithError("cannot write the files");
      break;
    }
    state.ResumeTiming();
    PruneUnusedRtuSections();
  }
  state.SetLabel(std::to_string(ini.size() / 1024) + " KB rtu.ini, " + std::to_string(config.size() / 1024) +
                 " KB rtu_config.ini");
  DataFolder.clear();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_PruneUnusedRtuSections)->Unit(benchmark::kMillisecond);

}  // namespace
