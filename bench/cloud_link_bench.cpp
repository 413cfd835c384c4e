// The cloud link's hot paths at 512 RTUs of mixed unit families: "get rtu"
// without a list (one document per RTU, each built, converted to UTF-8 and
// handed to its send thread; goal under 1 s), an RTU status push's document
// to its UTF-8 text (goal under 2 ms), and QueueCloudPush on the caller's
// thread (goal under 100 µs). The link points at a closed local port, so the
// send threads end at once; the time measured is the station's own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/mixed_family_station.h"
#include "platform/ini.h"
#include "platform/pubsub_crypto.h"
#include "station/api/api_document.h"
#include "station/api/api_state.h"
#include "station/api/rtu_documents.h"
#include "station/controllers/register_decoders.h"
#include "station/controllers/register_formatters.h"
#include "station/core/stored_secrets.h"
#include "station/integrations/cloud_link.h"
#include "station/speakers/register_speaker_families.h"

namespace {

constexpr uint32_t kRtus = 512;

void WaitForSends() {
  while (cloud::CloudLinkThreadCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A running link at 127.0.0.1:1 with a cipher key; its receive chain fails at once.
void StartLink() {
  const std::string ini = MainIniPath();
  for (const auto& [key, value] :
       {std::pair{"enabled", "1"}, std::pair{"origin", "http://127.0.0.1:1"}, std::pair{"publish_channel", "out"},
        std::pair{"subscribe_channel", "in"}, std::pair{"publish_key", "pub"}, std::pair{"subscribe_key", "sub"},
        std::pair{"encryption_key", "bench-key"}, std::pair{"push", "1"}, std::pair{"loggingMode", "0"}})
    platform::WriteIniString("pubnub", key, value, ini);
  cloud::StartCloudLink(1);
  WaitForSends();
  cloud::CloudLinkRunning.store(1);  // the failed first subscription does not stop the sends
}

void BM_GetRtuWithoutAList(benchmark::State& state) {
  MixedFamilyStation station(kRtus);
  if (!station.ok()) return state.SkipWithError("cannot create the station");
  RegisterStatusFormatters();
  RegisterControllerFamilies();
  RegisterSpeakerFamilies();
  StartLink();
  const std::string command = R"({"command":"get rtu"})";
  for (auto _ : state) {
    cloud::DispatchCloudCommand(command.data(), command.size(), true);
    state.PauseTiming();
    WaitForSends();
    state.ResumeTiming();
  }
  cloud::ResetCloudLinkState();
}
BENCHMARK(BM_GetRtuWithoutAList)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RtuStatusPushText(benchmark::State& state) {
  MixedFamilyStation station(kRtus);
  if (!station.ok()) return state.SkipWithError("cannot create the station");
  RegisterStatusFormatters();
  RegisterControllerFamilies();
  RegisterSpeakerFamilies();
  std::vector<char16_t> buffer(kApiDocumentBytes / 2);
  std::vector<char> text(1 << 20);
  for (auto _ : state) {
    buffer[0] = 0;
    ApiDocument doc(buffer.data(), buffer.size() * 2);
    BuildRtuJson(doc, "rtus=200", 0, kCloudApiSlot);
    benchmark::DoNotOptimize(cloud::WideToUtf8(buffer.data(), text.data(), text.size()));
  }
}
BENCHMARK(BM_RtuStatusPushText)->Unit(benchmark::kMicrosecond);

void BM_QueueCloudPush(benchmark::State& state) {
  MixedFamilyStation station(kRtus);
  if (!station.ok()) return state.SkipWithError("cannot create the station");
  StartLink();
  PushEvent event{};
  event.type = kPushAccessToken;  // a type that builds nothing: the caller's side alone
  int queued = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cloud::QueueCloudPush(&event));
    if (++queued % 100 == 0) {
      state.PauseTiming();
      WaitForSends();
      state.ResumeTiming();
    }
  }
  WaitForSends();
  cloud::ResetCloudLinkState();
}
BENCHMARK(BM_QueueCloudPush)->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace
