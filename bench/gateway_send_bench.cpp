// The UI thread's share of the gateways: what the transmit tick spends per
// frame handing it to the satellite client, to the SDS gateway's sender and
// to a Tetra2 radio (goal: under 100 us each), and the TETRA frame reader
// over a full receive ring of frame text (goal: under 2 ms). The workers
// behind the first two find no gateway and drop each frame at once.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini.h"
#include "platform/messages.h"
#include "platform/serial_port.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/integrations/satellite_link.h"
#include "station/integrations/sds_gateway.h"
#include "station/integrations/tetra_radio.h"
#include "station/link/channel_ports.h"
#include "station/link/receive_rings.h"
#include "tests/support/serial_pty.h"
#include "tests/support/temp_folder.h"

namespace {

// A station with a settings record in a temporary folder, for one benchmark.
struct BenchStation {
  BenchStation() {
    platform::SetUiThread();
    DataFolder = data.path();
    RtuCount = 16;
    settings = std::make_unique<BaseRecord>();
    std::memset(settings.get(), 0, sizeof(BaseRecord));
    std::strcpy(settings->ownStationNumberText, "901");
    std::strcpy(settings->rtuGroupSsi, "1234");
    ActiveSettings = settings.get();
  }
  ~BenchStation() {
    ActiveSettings = nullptr;
    DataFolder.clear();
    RtuCount = 0;
  }
  testing_support::TempFolder data;
  std::unique_ptr<BaseRecord> settings;
};

const std::vector<uint8_t> kFrame(40, 0x5A);

void BM_SubmitSatelliteMessage(benchmark::State& state) {
  BenchStation station;
  station.settings->channels[3].mode = kChannelSkyWaveIdp;
  StartSatelliteLink(1);  // no gateway URL: each request ends at once
  for (auto _ : state) {
    SubmitSatelliteMessage("T-0001", kFrame.data(), static_cast<uint32_t>(kFrame.size()));
    state.PauseTiming();
    while (SatelliteRequestsPending() > 0) std::this_thread::yield();
    state.ResumeTiming();
  }
  StartSatelliteLink(0);
}
BENCHMARK(BM_SubmitSatelliteMessage)->Unit(benchmark::kMicrosecond);

void BM_SendSdsOverHttp(benchmark::State& state) {
  BenchStation station;
  station.settings->channels[0].mode = kChannelTetra2;
  std::strcpy(station.settings->sdsGateway, "127.0.0.1");
  station.settings->sdsPort = 1;  // nobody listens: refused at once
  for (auto _ : state) {
    SendSdsOverHttp(kFrame.data(), static_cast<uint32_t>(kFrame.size()));
    state.PauseTiming();
    while (SdsFramesPending() > 0) std::this_thread::yield();
    state.ResumeTiming();
  }
  StopSdsListener();
}
BENCHMARK(BM_SendSdsOverHttp)->Unit(benchmark::kMicrosecond);

void BM_SendTetraSds(benchmark::State& state) {
  BenchStation station;
  testing_support::SerialPty radio("COM5");
  station.settings->channels[1].mode = kChannelTetra2;
  std::strcpy(station.settings->channels[1].comPort, "COM5");
  OpenChannelPorts(1, 0);
  if (ChannelPort(1) == nullptr) state.SkipWithError("the radio's port did not open");
  std::atomic<bool> stop{false};
  std::thread drain([&] {  // the radio takes everything
    char buffer[4096];
    while (!stop.load()) {
      pollfd p{radio.master(), POLLIN, 0};
      if (poll(&p, 1, 50) > 0 && read(radio.master(), buffer, sizeof buffer) <= 0) break;
    }
  });
  for (auto _ : state) SendTetraSds(1, kFrame.data(), static_cast<uint32_t>(kFrame.size()));
  stop.store(true);
  drain.join();
  CloseChannelPorts();
  platform::ClearSerialDeviceOverrides();
}
BENCHMARK(BM_SendTetraSds)->Unit(benchmark::kMicrosecond);

void BM_ReadTetraFrameOverAFullRing(benchmark::State& state) {
  std::string frame = "424547";
  for (int i = 0; i < 40; ++i) frame += "A5";
  frame += "454E44";
  std::string text;
  while (text.size() + frame.size() < kReceiveRingSize) text += frame;
  text.append(kReceiveRingSize - 1 - text.size(), '0');
  int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetReceiveRings();
    ResetTetraRadios();
    AppendToReceiveRing(0, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    state.ResumeTiming();
    uint32_t length = 0;
    while (ReadTetraFrame(&length, 0) >= 0) ++frames;
  }
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReadTetraFrameOverAFullRing)->Unit(benchmark::kMicrosecond);

}  // namespace
