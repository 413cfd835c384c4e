// The IP link on the UI thread: a 500-byte 'D' message built and handed to
// the current IP client library (connected to the tests' message server), and
// a burst of 512 received 'D' replies dispatched into the IP channel's
// receive ring.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/dynlib.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"
#include "station/link/neighbour_services.h"
#include "station/link/receive_rings.h"
#include "station/network/ip_link.h"
#include "tests/support/message_server_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::Bytes;

// Measures the two directions of IP link 0 separately, each on its own temporary station. Sending
// needs the client library, a link window and a registered connection before the timed loop
// starts; receiving needs none of these, because ready-made messages go straight to
// DispatchIpLinkMessage. Station points the global ActiveSettings at a record it owns, so its
// destructor closes the links first and then clears the pointer, before the record is freed. The
// temporary folder is the first member and so is removed last.
struct Station {
  Station() {
    if (std::getenv("OSSARY_PROGRAM_DIR") == nullptr) {
      platform::SetProgramFolder(std::filesystem::canonical("/proc/self/exe").parent_path().string());
    }
    platform::SetUiThread();
    DataFolder = folder.path();
    LogFolder = folder.path();
    settings = std::make_unique<BaseRecord>();
    std::memset(settings.get(), 0, sizeof(BaseRecord));
    std::memcpy(settings->ownStationNumberText, "901", 4);
    settings->channels[0].mode = kChannelIpLink;
    ActiveSettings = settings.get();
    IsClientStation = 0;
    GroupAddressBase = 300;
  }
  ~Station() {
    CloseIpLinks();
    ActiveSettings = nullptr;
  }
  testing_support::TempStation folder;
  std::unique_ptr<BaseRecord> settings;
};

void BM_SendDataMessage(benchmark::State& state) {
  Station station;
  testing_support::MessageServerFixture::Options options;
  // Only the frame count is used here, so the payloads needn't be kept.
  options.keepPayloads = false;
  options.bindAddress = testing_support::ProcessLoopbackAddress();
  options.bindPort = 16887;
  testing_support::MessageServerFixture server(options);
  IpClientLibrary = LoadLibrary("VarnettIP.dll");
  SetIpLinkServerAddress(0, options.bindAddress);
  // The library is tested first, so no window is created without it. The server address is already
  // set by then.
  if (IpClientLibrary == nullptr || CreateIpLinkWindow(nullptr, 0) == 0) {
    state.SkipWithError("library not found");
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Pumps this thread's messages until the countdown leaves 0, which is taken as the sign of a
  // connection, or until 10 seconds have passed.
  while (IpLinks[0].registrationCountdown == 0 && std::chrono::steady_clock::now() < deadline) {
    platform::PumpMessages();
  }
  if (IpLinks[0].registrationCountdown == 0) {
    state.SkipWithError("no connection");
    return;
  }
  // Emptied first, so that the list holds just the numbers 1 to 20.
  std::memset(IpLinkDestinationList, 0, sizeof IpLinkDestinationList);
  for (uint16_t n = 1; n <= 20; ++n) AddIpDataDestination(n);
  const std::vector<uint8_t> payload(500, 0x5A);
  // Starts from the frames already counted while connecting, so that sent can be compared with the
  // server's total.
  size_t sent = server.FrameCount();
  for (auto _ : state) {
    SendMessage(IpLinks[0].window, kIpLinkSendData, reinterpret_cast<WPARAM>(payload.data()), 500);
    ++sent;
    // Waits whenever the total reaches a multiple of 64: from a starting count of 3, first after
    // 61 messages. The wait is part of the measured time.
    if ((sent & 63) == 0 && !server.WaitForFrames(sent)) {  // keep the library's queue short
      state.SkipWithError("messages lost");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendDataMessage);

// 512 replies of 40 bytes each, as a poll of every RTU brings them back.
void BM_DispatchReplyBurst(benchmark::State& state) {
  Station station;
  std::vector<Bytes> replies;
  for (int i = 0; i < 512; ++i) {
    // Built before the loop, so that only the dispatch is timed. The fill byte wraps, so reply 256
    // carries zeros again, like reply 0.
    replies.push_back(testing_support::IpLinkMessageBytes(
        {{"~C", testing_support::TextBytes("D")}, {"P", Bytes(40, static_cast<uint8_t>(i))}}));
  }
  IpLinkRecord& record = IpLinks[0];
  record.index = 0;
  for (auto _ : state) {
    for (const Bytes& r : replies) DispatchIpLinkMessage(record, r.data(), static_cast<uint32_t>(r.size()));
    state.PauseTiming();
    // Nothing here reads the ring, so both indexes go back to 0 after each burst and the next one
    // starts with an empty ring.
    ReceiveRings[0].writeIndex.store(0);
    ReceiveRings[0].readIndex.store(0);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_DispatchReplyBurst)->Unit(benchmark::kMillisecond);

}  // namespace
