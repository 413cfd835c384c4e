// The REST client: NotifyRestClient on the caller's thread (the copy of the
// event and its place in the senders' queue; goal under 50 us), and 512 RTU
// status events sent to a plain-http peer on loopback by the ten senders
// (goal under 5 s for all of them). Server station of 512 RTUs in a
// temporary folder, Basic authorization, REST log off.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/mixed_family_station.h"
#include "platform/ini.h"
#include "station/api/rest_client.h"
#include "station/api/rest_module.h"
#include "station/core/stored_secrets.h"
#include "tests/support/https_test_peer.h"

namespace {

constexpr uint32_t kRtus = 512;

class ClientStation {
 public:
  ClientStation() {
    if (!station_.ok()) return;
    IsClientStation = 0;
    std::snprintf(station_.settings().maxRtuNumberText, sizeof station_.settings().maxRtuNumberText, "%u", kRtus);
    std::snprintf(station_.settings().ownStationNumberText, sizeof station_.settings().ownStationNumberText, "901");
    auto& peer = testing_support::HttpsTestPeer::Shared();
    const std::string ini = MainIniPath();
    const std::string url = peer.BaseUrl(testing_support::HttpsTestPeer::Listener::kPlain) + "/api";
    ok_ = platform::WriteIniString("rest", "client", "enabled", ini.c_str()) &&
          platform::WriteIniString("rest", "client_mode", "ba", ini.c_str()) &&
          platform::WriteIniString("rest", "uri_client", url.c_str(), ini.c_str()) &&
          platform::WriteIniString("rest", "username_client", "ops", ini.c_str()) &&
          platform::WriteIniString("rest", "password_client", "s3cret", ini.c_str()) &&
          platform::WriteIniString("rest", "loggingMode", "0", ini.c_str());
    if (ok_) InitRestModule(1);
  }
  ~ClientStation() { InitRestModule(0); }
  bool ok() const { return ok_; }

 private:
  MixedFamilyStation station_{kRtus};
  bool ok_ = false;
};

ClientStation& Station() {
  static ClientStation* station = new ClientStation();  // one station and peer for both benchmarks
  return *station;
}

void Push(uint32_t rtu) {
  PushEvent event{};
  event.type = kPushRtuStatus;
  event.number = rtu;
  NotifyRestClient(&event);
}

void BM_NotifyRestClient(benchmark::State& state) {
  if (!Station().ok()) return state.SkipWithError("cannot set up the station");
  testing_support::HttpsTestPeer::Shared().Clear();
  uint32_t n = 0;
  for (auto _ : state) {
    Push(n % kRtus + 1);
    if (++n % 256 == 0) {  // let the senders drain the queue, outside the timing
      state.PauseTiming();
      WaitRestClientIdle(60'000);
      state.ResumeTiming();
    }
  }
  WaitRestClientIdle(60'000);  // after the timed loop
}
BENCHMARK(BM_NotifyRestClient)->Unit(benchmark::kMicrosecond)->Iterations(2048);

void BM_Rest512RtuStatusEvents(benchmark::State& state) {
  if (!Station().ok()) return state.SkipWithError("cannot set up the station");
  auto& peer = testing_support::HttpsTestPeer::Shared();
  for (auto _ : state) {
    peer.Clear();
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t rtu = 1; rtu <= kRtus; ++rtu) Push(rtu);
    if (!WaitRestClientIdle(120'000)) return state.SkipWithError("the senders did not finish");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!peer.WaitForRequests(kRtus, 10'000)) return state.SkipWithError("the peer did not get every event");
  }
}
BENCHMARK(BM_Rest512RtuStatusEvents)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
