// Payloads per second through each IP client library to the message-server
// fixture over loopback: 1 KB payloads, counted once the server has them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "libs/ipclient/common/loaded_client.h"
#include "platform/folders.h"
#include "tests/support/message_server_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::MessageServerFixture;

// Sends payloads in batches of this size and times each batch until the server has counted it, so
// that a rate covers delivery and not just queuing. All three benchmarks go through SendPayloads,
// which picks the library and the transport from its two flags. It has to find the library, start
// the server and see the connected event before the first send.
constexpr int kBatch = 100;

void FindLibraries() {
  // A folder given in the environment takes precedence; otherwise the executable's own folder is
  // used.
  if (std::getenv("OSSARY_PROGRAM_DIR") != nullptr) return;
  platform::SetProgramFolder(std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

void SendPayloads(benchmark::State& state, bool legacy, bool datagram) {
  FindLibraries();
  testing_support::TempStation station;  // the current library's traffic log goes here
  const ipclient::LoadedClient lib = legacy ? ipclient::LoadedClient::Legacy() : ipclient::LoadedClient::Current();
  if (!lib.Complete()) {
    state.SkipWithError("library not found");
    return;
  }
  MessageServerFixture::Options options;
  options.transport = datagram ? MessageServerFixture::Transport::kUdp : MessageServerFixture::Transport::kTcp;
  options.keepPayloads = false;
  MessageServerFixture server(options);
  ipclient::ClientWindow window(lib);
  lib.Init(&window.handle, window.hwnd(), datagram ? 1 : 0);
  lib.connect(&window.handle, "127.0.0.1", server.port());
  if (!window.WaitForEvent(ipclient::kEventConnected)) {
    state.SkipWithError("no connection");
    return;
  }
  const std::vector<uint8_t> payload(1024, 0x5A);
  size_t expected = server.FrameCount();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) lib.sendData(&window.handle, payload.data(), static_cast<int>(payload.size()));
    expected += kBatch;
    // Keep-alive frames count too, so wait for at least the payloads.
    if (!server.WaitForFrames(expected)) {
      state.SkipWithError("payloads lost");
      break;
    }
    // Takes over the real count, so that extra frames don't shorten the next wait. From 2, a batch
    // expects 102; if one keep-alive makes it 103, the next batch waits for 203.
    expected = server.FrameCount();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * static_cast<int64_t>(payload.size()));
}

void BM_VarnettIpTcp(benchmark::State& state) { SendPayloads(state, false, false); }
void BM_VarnettIpUdp(benchmark::State& state) { SendPayloads(state, false, true); }
void BM_FrClientApiTcp(benchmark::State& state) { SendPayloads(state, true, false); }

// Wall-clock time, because the thread spends part of each batch waiting for the server, which CPU
// time would leave out.
BENCHMARK(BM_VarnettIpTcp)->UseRealTime();
BENCHMARK(BM_VarnettIpUdp)->UseRealTime();
BENCHMARK(BM_FrClientApiTcp)->UseRealTime();

}  // namespace
