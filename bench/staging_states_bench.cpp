// The staging update of an all-call sent to 512 RTUs whose rtu.ini holds 50
// function programs each (a 4 MB UTF-16 file): one read of rtu.ini, the
// records in blocks, each record written as its value changes (the two
// functions alternate, so every call writes all 512). Goal: under 30 ms of
// UI-thread time per frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/rtu_ini_image.h"
#include "platform/files.h"
#include "station/activation/staging_states.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"

namespace {

// The bytes after "BEG" of an all-call from station 901: address field,
// security code, an activation information field of 26 bytes and the check.
std::vector<uint8_t> AllCall(uint8_t wireFunction) {
  std::vector<uint8_t> bytes;
  for (const auto& [number, last] : {std::pair<const char*, uint8_t>{"300", 0x00}, {"901", 0x01}}) {
    for (int i = 0; i < 3; ++i) bytes.push_back(0x40);
    for (int i = 0; i < 3; ++i) bytes.push_back(static_cast<uint8_t>(number[i] << 1));
    bytes.push_back(last);
  }
  bytes.insert(bytes.end(), {0x12, 0x34, 19, wireFunction});
  bytes.resize(bytes.size() + 24 + 2, 0);
  return bytes;
}

void BM_UpdateStagingStatesAllCall(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "ossary-staging-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string ini = bench_support::Utf16FileBytes(bench_support::RtuIniText(512, 50));
  std::string rtus;
  for (uint32_t n = 1; n <= 512; ++n) {
    RtuRecord rec;
    std::memset(&rec, 0, sizeof rec);
    std::snprintf(rec.numberText, sizeof rec.numberText, "%03u", n);
    rtus.append(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  if (!platform::WriteFileAtomic(dir + "/rtu.ini", ini) || !platform::WriteFileAtomic(dir + "/rtu.dat", rtus)) {
    state.SkipWithError("cannot write the files");
    return;
  }
  DataFolder = dir;
  RtuCount = 512;
  GroupAddressBase = 300;
  // Code38's steps are opcodes 39..41 (positions 1..3 on), Code30's 31..33
  // (positions 0 and 1 off): every RTU's value changes at every frame.
  const std::vector<uint8_t> frames[2] = {AllCall(37), AllCall(29)};
  size_t i = 0;
  for (auto _ : state) {
    const std::vector<uint8_t>& frame = frames[i++ % 2];
    UpdateStagingStates(frame.data(), static_cast<uint32_t>(frame.size()));
  }
  state.SetLabel(std::to_string(ini.size() / 1024) + " KB rtu.ini, 512 records written per frame");
  DataFolder.clear();
  RtuCount = 0;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_UpdateStagingStatesAllCall)->Unit(benchmark::kMillisecond);

}  // namespace
