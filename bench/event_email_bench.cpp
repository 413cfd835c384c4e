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
#include "bench/event_burst.h"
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

void BM_FilteredEventBurst(benchmark::State& state) {
  QuietStation station;
  if (!station.ok()) {
    state.SkipWithError("station files not written");
    return;
  }
  const std::vector<SystemLogRecord> burst = EventBurst(kBurst);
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
