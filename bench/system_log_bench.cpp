// The system log's pairing walk: a "Power Pass" of RTU 12 logged over an
// alarmlog.dat that holds n unacknowledged "Power Fail" records of the same
// unit, each of which the walk clears (server station, real files).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_station.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "station/core/station_globals.h"
#include "station/logs/system_log.h"

namespace {

constexpr uint8_t kPowerPass = 1;
constexpr uint8_t kPowerFail = 2;
constexpr uint32_t kRtu = 12;

// A station of its own: data, logs and error-log folders, a settings record
// and a mapping.dat that shows every RTU as itself.
class PairingStation : public BenchStation {
 public:
  PairingStation() {
    std::string mapping(1537, '0');
    for (uint32_t n = 1; n <= 512; ++n) std::snprintf(mapping.data() + 3 * (n - 1), 4, "%03u", n);
    mapping.resize(1536);
    ok_ = platform::WriteFileAtomic(platform::JoinPath(data(), "mapping.dat"), mapping);
  }
  bool ok() const { return ok_; }

  // alarmlog.dat of n unacknowledged Power Fail records of the RTU.
  bool WriteFailures(uint32_t n) const {
    std::string bytes(static_cast<size_t>(n) * kSystemLogRecordSize, '\0');
    for (uint32_t i = 0; i < n; ++i) {
      SystemLogRecord rec{};
      std::snprintf(rec.sequence, sizeof rec.sequence, "%07u", i + 1);
      std::memcpy(rec.date, "03/15/26", 9);
      std::memcpy(rec.time, "12:00:00", 9);
      std::memcpy(rec.ackDate, "00/00/00", 9);
      std::memcpy(rec.ackTime, "00:00:00", 9);
      std::snprintf(rec.source, sizeof rec.source, "%03u", kRtu);
      rec.eventCode = kPowerFail;
      rec.state = 0;
      std::memcpy(bytes.data() + static_cast<size_t>(i) * kSystemLogRecordSize, &rec, kSystemLogRecordSize);
    }
    AlarmLogSequence = n;
    AlarmLogCount = n;
    return platform::WriteFileAtomic(platform::JoinPath(data(), "alarmlog.dat"), bytes);
  }
  // Whether every record before the last one is cleared.
  bool AllCleared() const {
    std::string bytes;
    if (!platform::ReadWholeFile(platform::JoinPath(data(), "alarmlog.dat"), bytes)) return false;
    const size_t n = bytes.size() / kSystemLogRecordSize;
    for (size_t i = 0; i + 1 < n; ++i) {
      if (bytes[i * kSystemLogRecordSize + offsetof(SystemLogRecord, state)] != 2) return false;
    }
    return n > 1;
  }

 private:
  bool ok_ = false;
};

void BM_PassClearsEveryEarlierFailure(benchmark::State& state) {
  PairingStation station;
  if (!station.ok()) return state.SkipWithError("cannot make the station");
  const auto n = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    if (!station.WriteFailures(n)) return state.SkipWithError("cannot write alarmlog.dat");
    state.ResumeTiming();
    LogSystemEvent(kPowerPass, kRtu, 0, nullptr, 0, 0, nullptr);
  }
  if (!station.AllCleared()) return state.SkipWithError("the walk left a failure uncleared");
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PassClearsEveryEarlierFailure)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
