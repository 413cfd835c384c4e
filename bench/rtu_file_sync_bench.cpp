// rtu.dat brought to the RTU count (SyncRtuFile) on a station of 512 RTUs:
// the run after a Save that changed nothing, and the first run after the
// count grew from 10 to 512. Each includes reading the names of rtu.ini and
// the copy to rtu1.dat, flushed to disk.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "bench/rtu_ini_image.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/rtuconfig/rtu_file_sync.h"

namespace {

// A data folder of its own with rtu.dat of `records` records and rtu.ini of
// 512 sections, removed afterwards.
class SyncDataFolder {
 public:
  SyncDataFolder() {
    LoadDefaultStrings();
    const char* base = std::getenv("TMPDIR");
    std::string templ = platform::JoinPath((base != nullptr && *base != '\0') ? base : "/tmp", "ossary-bench-XXXXXX");
    if (mkdtemp(templ.data()) != nullptr) folder_ = templ;
    ok_ = !folder_.empty() && platform::WriteFileAtomic(platform::JoinPath(folder_, "rtu.ini"),
                                                        bench_support::Utf16FileBytes(bench_support::RtuIniText(512, 2)));
    DataFolder = folder_;
    IsClientStation = 0;
    RtuCount = kMaxRtus;
  }
  ~SyncDataFolder() {
    DataFolder.clear();
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  bool ok() const { return ok_; }
  bool MakeRtuFile(uint32_t records) const {
    std::string bytes(static_cast<size_t>(records) * kRtuRecordSize, '\0');
    for (uint32_t n = 1; n <= records; ++n) {
      std::snprintf(bytes.data() + (n - 1) * kRtuRecordSize, 4, "%03u", n);
    }
    return platform::WriteFileAtomic(platform::JoinPath(folder_, "rtu.dat"), bytes);
  }

 private:
  std::string folder_;
  bool ok_ = false;
};

void BM_SyncRtuFileUnchanged512(benchmark::State& state) {
  SyncDataFolder folder;
  if (!folder.ok() || !folder.MakeRtuFile(kMaxRtus) || SyncRtuFile() != 1) {
    return state.SkipWithError("cannot prepare rtu.dat");
  }
  for (auto _ : state) {
    if (SyncRtuFile() != 1) return state.SkipWithError("SyncRtuFile failed");
  }
}
BENCHMARK(BM_SyncRtuFileUnchanged512)->Unit(benchmark::kMillisecond);

void BM_SyncRtuFileGrow10To512(benchmark::State& state) {
  SyncDataFolder folder;
  if (!folder.ok()) return state.SkipWithError("cannot prepare the data folder");
  for (auto _ : state) {
    state.PauseTiming();
    const bool made = folder.MakeRtuFile(10);
    state.ResumeTiming();
    if (!made || SyncRtuFile() != 1) return state.SkipWithError("SyncRtuFile failed");
  }
}
BENCHMARK(BM_SyncRtuFileGrow10To512)->Unit(benchmark::kMillisecond);

}  // namespace
