// The mass-notification notices on the logging thread: a burst of 512 logged
// events that no group's filter passes, base.dat unchanged since the last
// notice, through QueueAlarmMassNotification (one stat of base.dat and ten
// filters per event, nothing queued). Goal: under 5 ms for the burst.
#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "bench/bench_station.h"
#include "bench/event_burst.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/integrations/mass_notification_queue.h"
#include "station/integrations/notify_settings.h"

namespace {

constexpr int kBurst = 512;

// A station on the mass-notification server whose ten groups all have
// recipients but choose no event.
class QuietGroups : public BenchStation {
 public:
  QuietGroups() {
    BaseRecord& s = settings();
    platform::CopyToField(s.stationName, 50, "North");
    s.ipServerKind = 1;
    platform::CopyToField(s.massNotificationUser, 256, "station");
    for (MassNotificationGroup& g : s.massNotificationGroups) {
      platform::CopyToField(g.recipients[0].name, 256, "crew");
      g.recipients[0].id = 189;
      g.filterMaskA = 0;
      g.filterMaskB = 0;
    }
    ok_ = platform::WriteFileAtomic(platform::JoinPath(data(), "base.dat"),
                                    std::string_view(reinterpret_cast<const char*>(&s), sizeof(BaseRecord)));
    ForgetNotifySettings();
    ClearMassNotificationRing();
  }
  ~QuietGroups() {
    ForgetNotifySettings();
    ClearMassNotificationRing();
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

void BM_FilteredNoticeBurst(benchmark::State& state) {
  QuietGroups station;
  if (!station.ok()) {
    state.SkipWithError("station files not written");
    return;
  }
  const std::vector<SystemLogRecord> burst = EventBurst(kBurst);
  plexnote::QueueAlarmMassNotification(burst[0]);  // the first notice reads base.dat once
  const uint64_t reads = NotifySettingsReads();
  for (auto _ : state) {
    for (const SystemLogRecord& rec : burst) plexnote::QueueAlarmMassNotification(rec);
  }
  if (NotifySettingsReads() != reads) state.SkipWithError("base.dat was read again");
  if (MassNotificationsWaiting() != 0) state.SkipWithError("a notice was queued");
  state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_FilteredNoticeBurst)->Unit(benchmark::kMillisecond);

}  // namespace
