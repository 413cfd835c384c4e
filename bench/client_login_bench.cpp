// A client station's login against a server of 512 RTUs, the link answered
// in process (the test support's link command recorder): what client mode
// itself costs for the downloads (clearing and filling the mirrors, 512 map
// states, serverIP.dat), without sockets or compression.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/client_login_bench.h"
#include "tests/support/link_command_recorder.h"

namespace {

using client_login_bench::ClientBenchStation;

void BM_ClientLogin512Rtus(benchmark::State& state) {
  ClientBenchStation station;
  if (!station.ok()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  IsClientStation = 1;
  // The server's records as the link client would bring them.
  const auto serverBase = client_login_bench::ServerBase();
  const std::vector<RtuRecord> serverRtus = client_login_bench::ServerRtus();
  SetLinkCommandResponder([&](const LinkCommandRequest& r) -> int32_t {
    if (r.command == kLinkGetBase) std::memcpy(static_cast<void*>(&BaseMirror), serverBase.get(), sizeof(BaseRecord));
    if (r.command == kLinkReadAllRtus) {
      std::memcpy(static_cast<void*>(RtuMirror), serverRtus.data(), sizeof(RtuRecord) * kMaxRtus);
    }
    return 1;
  });
  for (auto _ : state) {
    benchmark::DoNotOptimize(ClientLogin(nullptr));
    TakeLinkCommandRequests();
  }
  SetLinkCommandResponder({});
}
BENCHMARK(BM_ClientLogin512Rtus)->Unit(benchmark::kMillisecond);

}  // namespace
