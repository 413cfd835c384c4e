// The UI thread's time in ActivateRecord for an all-call, for a zone of 255
// members and for 255 single RTUs without dynamic zoning (an activation and a
// sign payload each), with 512 RTUs configured and a sign text on every
// activation. Goal: under 20 ms each.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/files.h"
#include "station/activation/activate_record.h"
#include "station/activation/zones.h"
#include "station/core/base_record.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/integrations/led_signs.h"
#include "station/link/link_records.h"
#include "station/link/outgoing_queue.h"
#include "station/link/polling.h"

namespace {

// Holds for one benchmark run the files on disk and the globals that ActivateRecord works from.
// ActiveSettings and DataFolder are shared globals, so only one station may be alive at a time.
class BenchStation {
 public:
  BenchStation() {
    char pattern[] = "/tmp/ossary_activation_bench_XXXXXX";
    folder_ = mkdtemp(pattern);
    DataFolder = folder_;
    IsClientStation = 0;
    RtuCount = 512;
    GroupAddressBase = 300;
    LoadDefaultStrings();
    settings_ = std::make_unique<BaseRecord>();
    std::memset(settings_.get(), 0, sizeof(BaseRecord));
    std::strcpy(settings_->ownStationNumberText, "901");
    std::memcpy(settings_->sendTriesText, "3", 2);
    settings_->channels[0].mode = kChannelNq4100Serial;
    // ActiveSettings only borrows the record; settings_ keeps ownership, so the pointer must be
    // reset before this object goes.
    ActiveSettings = settings_.get();
    // base.dat is a raw image of the same record, so the file and ActiveSettings agree.
    platform::WriteFileAtomic(folder_ + "/base.dat",
                              std::string(reinterpret_cast<const char*>(settings_.get()), sizeof(BaseRecord)));
    std::string rtus;
    auto rec = std::make_unique<RtuRecord>();
    for (uint32_t n = 1; n <= 512; ++n) {
      std::memset(rec.get(), 0, sizeof(RtuRecord));
      // Numbers run from "001" to "512" and records are appended in that order, so RTU 3 starts at
      // byte 2 * sizeof(RtuRecord).
      std::snprintf(rec->numberText, sizeof rec->numberText, "%03u", n);
      std::strcpy(rec->unitType, "KTW-5000");
      rtus.append(reinterpret_cast<const char*>(rec.get()), sizeof(RtuRecord));
    }
    platform::WriteFileAtomic(folder_ + "/rtu.dat", rtus);
    std::memset(ZoneTable, 0, sizeof(ZoneRecord) * kZoneCount);
    // Only the first zone gets members: m = 0 writes "001" and m = 254 writes "255", each with its
    // terminator exactly filling the four bytes allowed.
    for (uint32_t m = 0; m < 255; ++m) std::snprintf(ZoneTable[0].members[m], 4, "%03u", m + 1);
    InvalidateRtuTypeCache();
    led_signs::RegisterSignSenders();
  }
  ~BenchStation() {
    std::filesystem::remove_all(folder_);
    // Members are destroyed after this body, so the record still exists while the global pointing
    // to it is cleared.
    ActiveSettings = nullptr;
    DataFolder.clear();
  }

 private:
  std::string folder_;
  std::unique_ptr<BaseRecord> settings_;
};

void ResetQueue() {
  std::memset(&OutgoingQueue, 0, sizeof OutgoingQueue);
  std::memset(&StandingPollRequest, 0, sizeof StandingPollRequest);
}

// Builds one record before the timing and activates that same record in every iteration. The count
// destinations take consecutive values from value on: value 1 with count 255 gives 1 to 255.
void Run(benchmark::State& state, uint32_t kind, uint32_t value, uint32_t count = 1) {
  BenchStation station;
  auto rec = std::make_unique<ActivationRecord>();
  std::memset(rec.get(), 0, sizeof(ActivationRecord));
  rec->function = 1;
  SetActivationName(*rec, u"Bench");
  std::strcpy(rec->sign.text, "TORNADO WARNING - TAKE SHELTER NOW");
  for (uint32_t i = 0; i < count; ++i) AddDestination(*rec, kind, value + i);
  // A plain assignment, so these two flags replace whatever the field held before.
  rec->flags = kActivationHasDestinations | kActivationAutoPoll;
  for (auto _ : state) {
    state.PauseTiming();
    // Each pass must start from an empty queue; entries left by earlier passes would otherwise
    // pile up and change what is measured. The clearing itself stays outside the timing.
    ResetQueue();
    state.ResumeTiming();
    benchmark::DoNotOptimize(ActivateRecord(nullptr, *rec, 0));
  }
  // The queue is global and outlives the station, so the next benchmark in this process must not
  // inherit its entries.
  ResetQueue();
}

void BM_ActivateAllCall(benchmark::State& state) { Run(state, kDestinationAllCall, 0); }
void BM_ActivateZoneOf255(benchmark::State& state) { Run(state, kDestinationZoneA, 1); }
void BM_Activate255SingleRtus(benchmark::State& state) { Run(state, kDestinationRtu, 1, 255); }

}  // namespace

BENCHMARK(BM_ActivateAllCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActivateZoneOf255)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Activate255SingleRtus)->Unit(benchmark::kMillisecond);
