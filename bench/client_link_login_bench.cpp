// A client station's whole login over loopback against the real link server
// of a station of 512 RTUs, both in this process: sockets, the access list,
// compression, the server's record reads and the client's mirrors and files.
// The server serves the folder's base.dat and rtu.dat; the client writes the
// files it fetches into the same folder, which changes none of them.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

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

void Quiet(const char*) {}

int32_t LogIn(HWND, char* passwordBuffer) {
  const ClientLoginEntry entry{"127.0.0.1", "password", "10", false};
  AcceptClientLogin(entry, passwordBuffer);
  return 1;
}

void BM_ClientLoginOverLoopback512Rtus(benchmark::State& state) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = platform::JoinPath((tmp != nullptr && *tmp != '\0') ? tmp : "/tmp", "ossary-bench-XXXXXX");
  if (mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  LoadDefaultStrings();
  TemplatesFolder = folder;
  DataFolder = folder;
  LogFolder = folder;
  auto base = std::make_unique<BaseRecord>();
  platform::CopyToField(base->maxRtuNumberText, sizeof base->maxRtuNumberText, "512");
  base->enableServer = 1;
  std::vector<RtuRecord> rtus(kMaxRtus);
  for (uint32_t i = 0; i < kMaxRtus; ++i) {
    rtus[i].mapCode = i % 7;
    platform::CopyToField(rtus[i].overallStatusText, sizeof rtus[i].overallStatusText, "Normal");
  }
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
  SetClientSoundPlayer(&Quiet);
  SetClientLoginDialogRunner(&LogIn);
  for (auto _ : state) {
    ActiveSettings = nullptr;  // the server's own view before the client takes the mirrors
    if (ClientLogin(nullptr) != 1) {
      state.SkipWithError("the login failed");
      break;
    }
    platform::PumpMessages();
  }
  SetClientLoginDialogRunner(nullptr);
  SetClientSoundPlayer(nullptr);
  IsClientStation = 0;
  StopLinkServer();
  platform::PumpMessages();
  platform::DestroyWindowHandle(window);
  ActiveSettings = nullptr;
  SetClientAccessForTest({});
  ResetLinkClients();
  TemplatesFolder.clear();
  DataFolder.clear();
  LogFolder.clear();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_ClientLoginOverLoopback512Rtus)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
