// Replies the station takes in over its UDP channel: 512 simulated RTUs each
// send one status reply (a whole enciphered frame) to the channel's port;
// one iteration ends when every reply is in the channel's receive ring. The
// "lost" counter counts replies that did not arrive within the limit.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <memory>
#include <vector>

#include "platform/folders.h"
#include "platform/ini.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/link/receive_rings.h"
#include "station/link/route_watcher.h"
#include "station/link/udp_channel.h"
#include "tests/support/rtu_simulator.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::RtuSimulator;

constexpr uint32_t kRtus = 512;

void BM_UdpRepliesFrom512Rtus(benchmark::State& state) {
  testing_support::TempFolder data;
  testing_support::TempFolder logs;
  DataFolder = data.path();
  LogFolder = state.range(0) != 0 ? logs.path() : std::string();  // with or without the traffic log
  RtuCount = kRtus;
  auto settings = std::make_unique<BaseRecord>();
  ActiveSettings = settings.get();
  platform::WriteIniString(kIpChannelSection, kRadioAdapterKey, "ossary-bench-no-such-adapter", MainIniPath());

  testing_support::SimLinkSettings link;
  link.keyText = "001-002-003-004-005-006-007-008-009-010-011-012-013-014-015-016";
  RtuSimulator sim(RtuSimulator::Transport::kUdp, link);
  std::vector<testing_support::SimBytes> replies;
  size_t bytesPerRound = 0;
  for (uint32_t n = 1; n <= kRtus; ++n) {
    sim.AddRtu(n);
    replies.push_back(testing_support::BuildSimFrame(link, 901, n, testing_support::BuildStatusReply(13, {}, 1773576000)));
    bytesPerRound += replies.back().size();
  }
  InitUdpChannel(1);
  const uint16_t port = testing_support::FreeLoopbackPort(SOCK_DGRAM);
  settings->channelPort[0] = port;
  OpenUdpChannel(nullptr, 0);
  sim.SetStationPort(port);
  if (UdpChannelPort(0) != port) state.SkipWithError("the channel did not open");

  int64_t lost = 0;
  for (auto _ : state) {
    ResetReceiveRings();
    for (uint32_t n = 1; n <= kRtus; ++n) sim.SendRaw(n, replies[n - 1]);
    if (!testing_support::Eventually([&] { return ReceiveRingUsed(0) >= bytesPerRound; }, 5000)) {
      lost += static_cast<int64_t>((bytesPerRound - ReceiveRingUsed(0)) / replies[0].size());
    }
  }
  state.SetItemsProcessed(state.iterations() * kRtus);
  state.counters["lost"] = static_cast<double>(lost);

  InitUdpChannel(0);
  ResetReceiveRings();
  ActiveSettings = nullptr;
  DataFolder.clear();
  LogFolder.clear();
  RtuCount = 0;
}
BENCHMARK(BM_UdpRepliesFrom512Rtus)->Arg(1)->Arg(0)->ArgName("traffic_log")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
