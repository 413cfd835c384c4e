// The RTU record file through the record layer: every one of the 512 records
// of rtu.dat written with write_rtu and read back with read_rtu (server
// station), each call opening and closing the file under the RTU-file lock.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/folders.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"

namespace {

// A data folder of its own with a 512-record rtu.dat, removed afterwards.
class RtuDataFolder {
 public:
  RtuDataFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = platform::JoinPath((base != nullptr && *base != '\0') ? base : "/tmp", "ossary-bench-XXXXXX");
    if (mkdtemp(templ.data()) != nullptr) folder_ = templ;
    ok_ = !folder_.empty() &&
          platform::WriteFileAtomic(platform::JoinPath(folder_, "rtu.dat"), std::string(kMaxRtus * kRtuRecordSize, '\0'));
    DataFolder = folder_;
    IsClientStation = 0;
    RtuCount = kMaxRtus;
  }
  ~RtuDataFolder() {
    DataFolder.clear();
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  bool ok() const { return ok_; }

 private:
  std::string folder_;
  bool ok_ = false;
};

void BM_WriteAllRtuRecords(benchmark::State& state) {
  RtuDataFolder folder;
  if (!folder.ok()) return state.SkipWithError("cannot create rtu.dat");
  auto rec = std::make_unique<RtuRecord>();
  std::memset(rec.get(), 'R', sizeof(RtuRecord));
  for (auto _ : state) {
    for (uint32_t i = 0; i < kMaxRtus; ++i) {
      RtuRecord* p = rec.get();
      if (write_rtu(&p, i) != kRtuRecordSize) return state.SkipWithError("write failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kMaxRtus);
  state.SetBytesProcessed(state.iterations() * kMaxRtus * kRtuRecordSize);
}
BENCHMARK(BM_WriteAllRtuRecords)->Unit(benchmark::kMillisecond);

void BM_ReadAllRtuRecords(benchmark::State& state) {
  RtuDataFolder folder;
  if (!folder.ok()) return state.SkipWithError("cannot create rtu.dat");
  auto rec = std::make_unique<RtuRecord>();
  for (auto _ : state) {
    for (uint32_t i = 0; i < kMaxRtus; ++i) {
      RtuRecord* p = rec.get();
      if (read_rtu(&p, i) != kRtuRecordSize) return state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(rec->numberText[0]);
  }
  state.SetItemsProcessed(state.iterations() * kMaxRtus);
  state.SetBytesProcessed(state.iterations() * kMaxRtus * kRtuRecordSize);
}
BENCHMARK(BM_ReadAllRtuRecords)->Unit(benchmark::kMillisecond);

}  // namespace
