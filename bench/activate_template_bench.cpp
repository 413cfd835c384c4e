// The UI thread's time in ActivateTemplate for the last of 1,000 templates
// found by name (the search reads only the name fields), then activated to one
// RTU. Goal: under 20 ms.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/text.h"
#include "station/activation/activate_record.h"
#include "station/activation/activation_templates.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/link_records.h"
#include "station/link/outgoing_queue.h"
#include "station/link/polling.h"

namespace {

// BM_ActivateTemplateByLastOfThousandNames spells this count out in the name it looks for, so the
// two must change together.
constexpr uint32_t kTemplates = 1000;

// Sets up the folder and globals for one run, with templates.dat as the large file the search has
// to go through. It writes to shared globals, so two of these must not be alive together.
class BenchStation {
 public:
  BenchStation() {
    char pattern[] = "/tmp/ossary_template_bench_XXXXXX";
    folder_ = mkdtemp(pattern);
    DataFolder = folder_;
    IsClientStation = 0;
    RtuCount = 16;
    GroupAddressBase = 300;
    LoadDefaultStrings();
    settings_ = std::make_unique<BaseRecord>();
    std::memset(settings_.get(), 0, sizeof(BaseRecord));
    std::strcpy(settings_->ownStationNumberText, "901");
    std::memcpy(settings_->sendTriesText, "3", 2);
    settings_->channels[0].mode = kChannelNq4100Serial;
    ActiveSettings = settings_.get();
    platform::WriteFileAtomic(folder_ + "/base.dat",
                              std::string(reinterpret_cast<const char*>(settings_.get()), sizeof(BaseRecord)));
    std::string rtus;
    auto rtu = std::make_unique<RtuRecord>();
    // The loop runs to RtuCount, which keeps the number of records in rtu.dat equal to the
    // configured count.
    for (uint32_t n = 1; n <= RtuCount; ++n) {
      std::memset(rtu.get(), 0, sizeof(RtuRecord));
      std::snprintf(rtu->numberText, sizeof rtu->numberText, "%03u", n);
      std::strcpy(rtu->unitType, "KTW-5000");
      rtus.append(reinterpret_cast<const char*>(rtu.get()), sizeof(RtuRecord));
    }
    platform::WriteFileAtomic(folder_ + "/rtu.dat", rtus);
    // The alarm log exists but is empty when the run starts.
    platform::WriteFileAtomic(folder_ + "/alarmlog.dat", "");
    // templates.dat: 1,000 records (74 MB), each to RTU 1 with function 1.
    std::string templates;
    // Reserving the full size up front spares the string from repeatedly growing and copying tens
    // of megabytes. The cast makes the product a size_t.
    templates.reserve(static_cast<size_t>(kTemplates) * kActivationRecordSize);
    auto rec = std::make_unique<ActivationRecord>();
    for (uint32_t i = 1; i <= kTemplates; ++i) {
      // One buffer serves every template, so it is cleared first and nothing carries over from the
      // one before.
      std::memset(rec.get(), 0, sizeof(ActivationRecord));
      rec->function = 1;
      rec->flags = kActivationHasDestinations;
      AddDestination(*rec, kDestinationRtu, 1);
      // All names share their first nine characters, "Template ", so a comparison cannot tell them
      // apart before the digits.
      SetActivationName(*rec, platform::Utf8ToU16("Template " + std::to_string(i)));
      rec->number = static_cast<uint16_t>(i);
      // Template i lies at (i - 1) * sizeof(ActivationRecord), so number 1000 has 999 records
      // ahead of it.
      templates.append(reinterpret_cast<const char*>(rec.get()), sizeof(ActivationRecord));
    }
    platform::WriteFileAtomic(folder_ + "/templates.dat", templates);
    // Done once rtu.dat is in place, so that unit types remembered from an earlier station do not
    // outlast its files.
    InvalidateRtuTypeCache();
  }
  ~BenchStation() {
    std::filesystem::remove_all(folder_);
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

void BM_ActivateTemplateByLastOfThousandNames(benchmark::State& state) {
  // Built before the loop, so writing the template file is not timed. The library may call this
  // function several times while it settles on an iteration count, and each call builds the folder
  // again.
  BenchStation station;
  for (auto _ : state) {
    state.PauseTiming();
    // Drops what the previous activation queued, so that every pass meets the same empty queue.
    ResetQueue();
    state.ResumeTiming();
    benchmark::DoNotOptimize(ActivateTemplate(u"Template 1000", 0, 0));
  }
  ResetQueue();
}

}  // namespace

BENCHMARK(BM_ActivateTemplateByLastOfThousandNames)->Unit(benchmark::kMillisecond);
