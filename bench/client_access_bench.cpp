// The link server's access check of every request: FindClientAccess for a
// client the list admitted before (the remembered pair), and for a client
// whose password is the last of 255 hashed ones of its section (each request
// from a new credential, so every hash is computed).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/files.h"
#include "station/core/station_globals.h"
#include "station/network/client_access.h"
#include "station/network/link_protocol.h"
#include "tests/support/temp_folder.h"

namespace {

// A data folder with a varnettgate.ini of one section of 255 hashed
// passwords ("pw1" .. "pw255"), set as DataFolder; removed afterwards.
class AccessList {
 public:
  AccessList() {
    std::string ini = "[varnettgate]\nconversion=2\n[ip1]\nip=10.0.0.5\n";
    for (int k = 1; k <= kClientAccessMaxPasswords; ++k) {
      ini += "password" + std::to_string(k) + "=" + ProtectClientPassword("pw" + std::to_string(k)) + "\n";
    }
    DataFolder = folder_.path();
    ok_ = platform::WriteFileAtomic(folder_.File(kClientAccessFile), ini);
  }
  ~AccessList() { DataFolder.clear(); }
  bool ok() const { return ok_; }

 private:
  testing_support::TempFolder folder_;
  bool ok_ = false;
};

void BM_FindClientAccessCached(benchmark::State& state) {
  AccessList list;
  uint8_t credential[20];
  EncodeLinkCredential("pw255", credential);
  if (!list.ok() || FindClientAccess("10.0.0.5", credential) != 1) {
    state.SkipWithError("no access list");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(FindClientAccess("10.0.0.5", credential));
}
BENCHMARK(BM_FindClientAccessCached)->Unit(benchmark::kMicrosecond);

// The last password of 255 after every other one failed: the worst accepted
// request. The list file is rewritten between runs (outside the timing) so
// that the remembered pair is dropped.
void BM_FindClientAccess255Hashes(benchmark::State& state) {
  AccessList list;
  uint8_t credential[20];
  EncodeLinkCredential("pw255", credential);
  const std::string path = ClientAccessPath();
  std::string ini;
  if (!list.ok() || !platform::ReadWholeFile(path, ini)) {
    state.SkipWithError("no access list");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    platform::WriteFileAtomic(path, ini);
    state.ResumeTiming();
    if (FindClientAccess("10.0.0.5", credential) != 1) state.SkipWithError("refused");
  }
}
BENCHMARK(BM_FindClientAccess255Hashes)->Unit(benchmark::kMillisecond);

}  // namespace
