// A client station's login against a server of 512 RTUs, the link answered
// in process (the test support's link command recorder): what client mode
// itself costs for the downloads (clearing and filling the mirrors, 512 map
// states, serverIP.dat), without sockets or compression.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/folders.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/network/client_mode.h"
#include "tests/support/link_command_recorder.h"

namespace {

void Quiet(const char*) {}

int32_t LogIn(HWND, char* passwordBuffer) {
  const ClientLoginEntry entry{"127.0.0.1", "password", "10", false};
  AcceptClientLogin(entry, passwordBuffer);
  return 1;
}

void BM_ClientLogin512Rtus(benchmark::State& state) {
  const char* base = std::getenv("TMPDIR");
  std::string folder = platform::JoinPath((base != nullptr && *base != '\0') ? base : "/tmp", "ossary-bench-XXXXXX");
  if (mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  LoadDefaultStrings();
  TemplatesFolder = folder;
  DataFolder = folder;
  IsClientStation = 1;
  // The server's records as the link client would bring them.
  auto serverBase = std::make_unique<BaseRecord>();
  platform::CopyToField(serverBase->maxRtuNumberText, sizeof serverBase->maxRtuNumberText, "512");
  std::vector<RtuRecord> serverRtus(kMaxRtus);
  for (uint32_t i = 0; i < kMaxRtus; ++i) serverRtus[i].mapCode = i % 7;
  SetLinkCommandResponder([&](const LinkCommandRequest& r) -> int32_t {
    if (r.command == kLinkGetBase) std::memcpy(static_cast<void*>(&BaseMirror), serverBase.get(), sizeof(BaseRecord));
    if (r.command == kLinkReadAllRtus) {
      std::memcpy(static_cast<void*>(RtuMirror), serverRtus.data(), sizeof(RtuRecord) * kMaxRtus);
    }
    return 1;
  });
  SetClientSoundPlayer(&Quiet);
  SetClientLoginDialogRunner(&LogIn);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ClientLogin(nullptr));
    TakeLinkCommandRequests();
  }
  SetLinkCommandResponder({});
  SetClientSoundPlayer(nullptr);
  SetClientLoginDialogRunner(nullptr);
  IsClientStation = 0;
  ActiveSettings = nullptr;
  TemplatesFolder.clear();
  DataFolder.clear();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_ClientLogin512Rtus)->Unit(benchmark::kMillisecond);

}  // namespace
