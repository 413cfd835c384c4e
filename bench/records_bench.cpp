// In-place record transfer: one 28,048-byte record at index 100 of a
// 512-record file, written with WriteAtExisting and read with ReadAt.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/folders.h"

namespace {

// Both benchmarks move one record at a fixed offset of a prefilled file, reusing a single memory
// buffer. Each makes its own RecordFile and checks ok() before the loop, so creating and removing
// the file is not timed. A transfer of any other length than a whole record ends the run with an
// error.
constexpr size_t kRecordSize = 28048;
// Byte 2,804,800 of a file of 14,360,576, so the record lies wholly inside it. The cast makes the
// product a signed 64-bit offset.
constexpr int64_t kRecordOffset = 100 * static_cast<int64_t>(kRecordSize);

// A 512-record file in a folder of its own, removed afterwards.
class RecordFile {
 public:
  RecordFile() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = platform::JoinPath((base != nullptr && *base != '\0') ? base : "/tmp", "ossary-bench-XXXXXX");
    if (mkdtemp(templ.data()) != nullptr) folder_ = templ;
    path_ = platform::JoinPath(folder_, "rtu.dat");
    // The empty check comes first, so after a failed mkdtemp nothing is written to a bare relative
    // path.
    ok_ = !folder_.empty() && platform::WriteFileAtomic(path_, std::string(512 * kRecordSize, '\0'));
  }
  ~RecordFile() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }

 private:
  std::string folder_, path_;
  bool ok_ = false;
};

void BM_RecordWriteInPlace(benchmark::State& state) {
  RecordFile file;
  if (!file.ok()) return state.SkipWithError("cannot create the record file");
  std::string record(kRecordSize, 'R');
  for (auto _ : state) {
    if (platform::WriteAtExisting(file.path(), kRecordOffset, record.data(), record.size()) !=
        static_cast<int64_t>(kRecordSize)) {
      return state.SkipWithError("write failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecordSize);
}
BENCHMARK(BM_RecordWriteInPlace);

void BM_RecordRead(benchmark::State& state) {
  RecordFile file;
  if (!file.ok()) return state.SkipWithError("cannot create the record file");
  std::string record(kRecordSize, '\0');
  for (auto _ : state) {
    if (platform::ReadAt(file.path(), kRecordOffset, record.data(), record.size()) !=
        static_cast<int64_t>(kRecordSize)) {
      return state.SkipWithError("read failed");
    }
    // Makes the buffer count as used, so the compiler cannot treat the read data as unneeded.
    benchmark::DoNotOptimize(record.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecordSize);
}
BENCHMARK(BM_RecordRead);

}  // namespace
