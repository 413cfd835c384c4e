// A client station's whole login over loopback against the real link server
// of a station of 512 RTUs, both in this process: sockets, the access list,
// compression, the server's record reads and the client's mirrors and files.
// The server serves the folder's base.dat and rtu.dat; the client writes the
// files it fetches into the same folder, which changes none of them.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/client_login_bench.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/link_clients.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/network/client_access.h"
#include "station/network/client_mode.h"
#include "station/network/link_client.h"
#include "station/network/link_server.h"

namespace {

using client_login_bench::ClientBenchStation;

void BM_ClientLoginOverLoopback512Rtus(benchmark::State& state) {
  ClientBenchStation station;
  if (!station.ok()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string& folder = station.folder();
  auto base = client_login_bench::ServerBase();
  base->enableServer = 1;
  const std::vector<RtuRecord> rtus = client_login_bench::ServerRtus();
  if (!platform::WriteFileAtomic(platform::JoinPath(folder, "base.dat"),
                                 std::string_view(reinterpret_cast<const char*>(base.get()), sizeof(BaseRecord))) ||
      !platform::WriteFileAtomic(platform::JoinPath(folder, "rtu.dat"),
                                 std::string_view(reinterpret_cast<const char*>(rtus.data()),
                                                  rtus.size() * sizeof(RtuRecord)))) {
    state.SkipWithError("cannot write the records");
    return;
  }
  SetClientAccessForTest([](const char*, const uint8_t*) { return 1; });
  ResetLinkClients();
  // The server's orders to the UI thread are taken and dropped.
  const HWND window = platform::CreateWindowHandle([](HWND, UINT msg, WPARAM, LPARAM l) -> LRESULT {
    if (msg == kLinkServerOrderMessage) platform::TakeOwned<LinkServerOrder>(l);
    return 0;
  });
  ActiveSettings = nullptr;
  SetLinkServerPortForTest(0);
  StartLinkServer(window);
  SetLinkClientPortForTest(LinkServerBoundPort());
  InstallLinkClient();
  IsClientStation = 1;
  for (auto _ : state) {
    ActiveSettings = nullptr;  // the server's own view before the client takes the mirrors
    if (ClientLogin(nullptr) != 1) {
      state.SkipWithError("the login failed");
      break;
    }
    platform::PumpMessages();
  }
  IsClientStation = 0;
  StopLinkServer();
  platform::PumpMessages();
  platform::DestroyWindowHandle(window);
  SetClientAccessForTest({});
  ResetLinkClients();
}
BENCHMARK(BM_ClientLoginOverLoopback512Rtus)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
