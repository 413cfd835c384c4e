// A burst of replies through an IP channel into the receive tick: an all-call
// poll answered at once by 512 simulated RTUs with long-form status replies
// (88 bytes each, 102 with AES: about 45 KB against a receive ring of 32,000
// bytes). On UDP the poll goes as one datagram to the channel's broadcast
// address; on TCP it goes to each RTU on a connection of its own, as the
// transmit dispatcher sends an all-call there. One iteration runs from the
// poll until the receive tick, run back to back, has decoded every reply.
// Counters: "lost", replies not decoded within 10 s (the goal is 0), and
// "visits", the receive tick's visits of the channel that took frames (the
// burst lasts visits x 100 ms at the tick's own pace), and "send_ms", the
// time the caller (the UI thread in a station) spends handing the poll to
// the channel's send threads.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/link/link_encryption.h"
#include "station/link/link_frame.h"
#include "station/link/link_records.h"
#include "station/link/polling.h"
#include "station/link/receive_rings.h"
#include "station/link/receive_tick.h"
#include "station/link/route_watcher.h"
#include "station/link/tcp_channel.h"
#include "station/link/udp_channel.h"
#include "tests/support/rtu_simulator.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::RtuSimulator;
using testing_support::SimBytes;

constexpr uint32_t kRtus = 512;
constexpr uint32_t kAllCall = 800;  // the extended numbering: 300..316 are RTUs

// A server station whose channel 0 is the IP channel of the transport, with
// the simulated RTUs' key, site code and addresses.
struct BurstStation {
  BurstStation(bool tcp, bool aes) : tcp(tcp) {
    DataFolder = data.path();
    LogFolder = logs.path();  // with the traffic log, as a station runs
    IsClientStation = 0;
    RtuCount = kRtus;
    GroupAddressBase = kAllCall;
    settings = std::make_unique<BaseRecord>();
    std::memset(settings.get(), 0, sizeof(BaseRecord));
    std::strcpy(settings->ownStationNumberText, "901");
    settings->securityCode = 0x1234;
    settings->channels[0].mode = tcp ? kChannelTcp : kChannelUdp;
    ActiveSettings = settings.get();
    for (int i = 0; i < 32; ++i) link.keyText += (i ? "-" : "") + std::to_string((i * 37 + 11) % 256);
    link.aes = aes;
    link.securityCode = 0x1234;
    link.groupAddressBase = kAllCall;
    const std::string ini = MainIniPath();
    platform::WriteIniString(kEncryptionSection, kModeKey, aes ? "aes" : "legacy", ini);
    platform::WriteIniString(kEncryptionSection, kKeyKey, link.keyText.c_str(), ini);
    platform::WriteIniString(kIpChannelSection, kRadioAdapterKey, "ossary-bench-no-such-adapter", ini);
    AesModeFlag = aes ? 1 : 0;
    if (aes && LoadAesLibrary(1) != 1) ok = false;
    LoadOwnStationNumber();

    sim = std::make_unique<RtuSimulator>(tcp ? RtuSimulator::Transport::kTcp : RtuSimulator::Transport::kUdp, link);
    RtuSimulator::Behavior longForm;
    longForm.status.longForm = true;
    std::string records;
    for (uint32_t n = 1; n <= kRtus; ++n) {
      sim->AddRtu(n, longForm);
      RtuRecord rec;
      std::memset(&rec, 0, sizeof rec);
      std::snprintf(rec.numberText, sizeof rec.numberText, "%03u", n);
      std::strcpy(rec.overallStatusText, "Normal");
      platform::CopyToField(rec.channel1IpAddress, sizeof rec.channel1IpAddress, sim->Address(n));
      records.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    }
    platform::WriteFileAtomic(platform::JoinPath(DataFolder, "rtu.dat"), records);
    InvalidateRtuTypeCache();
    poll = testing_support::BuildSimFrame(link, kAllCall, 901, {12, 5, 0x14, 0x43, 2, 0, 9, 0x25});

    if (tcp) {
      InitTcpChannel(1);
    } else {
      const uint16_t shared = sim->AddSharedEndpoint();  // the broadcast address answers for every unit
      platform::WriteIniString("system", "broadcast_ip1", ("127.0.0.1:" + std::to_string(shared)).c_str(), ini);
      InitUdpChannel(1);
      const uint16_t port = testing_support::FreeLoopbackPort(SOCK_DGRAM);
      settings->channelPort[0] = port;
      OpenUdpChannel(nullptr, 0);
      sim->SetStationPort(port);
      if (UdpChannelPort(0) != port) ok = false;
    }
  }
  ~BurstStation() {
    if (tcp) {
      InitTcpChannel(0);
    } else {
      InitUdpChannel(0);
    }
    sim.reset();
    LoadAesLibrary(0);
    AesModeFlag = 0;
    ResetReceiveRings();
    ActiveSettings = nullptr;
    DataFolder.clear();
    LogFolder.clear();
    RtuCount = 0;
    GroupAddressBase = 300;
  }

  // Sends the all-call poll on the channel.
  void Poll() {
    if (!tcp) {
      QueueUdpFrameSend(poll.data(), static_cast<uint32_t>(poll.size()), kAllCall, 0);
      return;
    }
    for (uint32_t index = 0; index < kRtus; ++index) {
      QueueTcpFrameSend(poll.data(), static_cast<uint32_t>(poll.size()), index, 0);
    }
  }

  bool tcp;
  bool ok = true;
  testing_support::TempFolder data;
  testing_support::TempFolder logs;
  std::unique_ptr<BaseRecord> settings;
  testing_support::SimLinkSettings link;
  std::unique_ptr<RtuSimulator> sim;
  SimBytes poll;
};

// Replies decoded so far: each decoded reply clears its RTU's poll state.
uint32_t Decoded() {
  uint32_t n = 0;
  for (uint32_t rtu = 1; rtu <= kRtus; ++rtu) n += PollReplyState[rtu] == 0 ? 1 : 0;
  return n;
}

void BM_ReplyBurstOf512Rtus(benchmark::State& state) {
  BurstStation station(state.range(0) != 0, state.range(1) != 0);
  if (!station.ok) {
    state.SkipWithError("the station could not be set up");
    return;
  }
  int64_t lost = 0;
  int64_t visits = 0;
  double sendMs = 0;
  for (auto _ : state) {
    for (uint32_t rtu = 1; rtu <= kRtus; ++rtu) PollReplyState[rtu] = 1;
    ClearDuplicateFilter();
    const auto start = std::chrono::steady_clock::now();
    station.Poll();
    sendMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    uint32_t decoded = 0;
    while (decoded < kRtus && std::chrono::steady_clock::now() < limit) {
      ReceiveTick(nullptr);
      if (ReceiveChannelCursor != 0) continue;
      const uint32_t now = Decoded();
      if (now > decoded) ++visits;
      decoded = now;
    }
    lost += kRtus - decoded;
  }
  state.SetItemsProcessed(state.iterations() * kRtus);
  state.counters["lost"] = static_cast<double>(lost);
  state.counters["visits"] = benchmark::Counter(static_cast<double>(visits), benchmark::Counter::kAvgIterations);
  state.counters["send_ms"] = benchmark::Counter(sendMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReplyBurstOf512Rtus)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"tcp", "aes"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
