// The e-mail notices on the logging thread: a burst of 512 logged events
// that no e-mail mask passes, base.dat unchanged since the last notice,
// through SendEventEmail (one stat of base.dat and the filter per event, no
// worker started). Goal: under 5 ms for the burst.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_station.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/system_log_record.h"
#include "station/integrations/email.h"
#include "station/integrations/notify_settings.h"

namespace {

constexpr int kBurst = 512;

// A server station whose base.dat names a mail server and two recipients
// but ticks no event: every logged record is filtered out.
class QuietStation : public BenchStation {
 public:
  QuietStation() {
    BaseRecord& s = settings();
    platform::CopyToField(s.stationName, 50, "North");
    platform::CopyToField(s.smtpServer, 256, "mail.north.example");
    platform::CopyToField(s.emailFrom, 256, "station@north.example");
    platform::CopyToField(s.emailRecipients[0], 255, "ops@north.example");
    platform::CopyToField(s.emailRecipients[1], 255, "duty@north.example");
    s.emailEventMask1 = 0;
    s.emailEventMask2 = 0;
    ok_ = platform::WriteFileAtomic(platform::JoinPath(data(), "base.dat"),
                                    std::string_view(reinterpret_cast<const char*>(&s), sizeof(BaseRecord)));
    ForgetNotifySettings();
    EmailInit(1);
  }
  ~QuietStation() {
    EmailInit(0);
    ForgetNotifySettings();
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// The burst: the event codes 0..100 in turn, from RTUs 1..512, with the
// sub-codes and the out-of-sync flag the filter looks at.
std::vector<SystemLogRecord> Burst() {
  std::vector<SystemLogRecord> burst(kBurst);
  for (int i = 0; i < kBurst; ++i) {
    SystemLogRecord& rec = burst[static_cast<size_t>(i)];
    std::memcpy(rec.date, "03/15/26", 9);
    std::memcpy(rec.time, "12:34:56", 9);
    std::snprintf(rec.source, sizeof rec.source, "%03d", i + 1);
    rec.eventCode = static_cast<uint8_t>(i % 101);
    rec.subCode = static_cast<uint8_t>(i % 17);
    rec.outOfSync = static_cast<uint8_t>(i % 2);
    platform::CopyU16(rec.text, sizeof rec.text, u"Power Fail");
  }
  return burst;
}

void BM_FilteredEventBurst(benchmark::State& state) {
  QuietStation station;
  if (!station.ok()) {
    state.SkipWithError("station files not written");
    return;
  }
  const std::vector<SystemLogRecord> burst = Burst();
  SendEventEmail(&burst[0]);  // the first notice reads base.dat once
  const uint64_t reads = NotifySettingsReads();
  for (auto _ : state) {
    for (const SystemLogRecord& rec : burst) SendEventEmail(&rec);
  }
  JoinEmailWorkers();
  if (NotifySettingsReads() != reads) state.SkipWithError("base.dat was read again");
  state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_FilteredEventBurst)->Unit(benchmark::kMillisecond);

}  // namespace
