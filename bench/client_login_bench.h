// What the client-login benchmarks share: a temporary station folder that is
// the templates, data and log folder at once, the scripted login answer, a
// silent sound player, and the records of a server station of 512 RTUs.
#pragma once

#include <stdlib.h>

#include <cstdlib>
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

namespace client_login_bench {

inline void Quiet(const char*) {}

inline int32_t LogIn(HWND, char* passwordBuffer) {
  const ClientLoginEntry entry{"127.0.0.1", "password", "10", false};
  AcceptClientLogin(entry, passwordBuffer);
  return 1;
}

// The station folder and the client login's hooks for one benchmark run;
// everything is undone at the end. ok() is false without a folder.
class ClientBenchStation {
 public:
  ClientBenchStation() {
    const char* tmp = std::getenv("TMPDIR");
    folder_ = platform::JoinPath((tmp != nullptr && *tmp != '\0') ? tmp : "/tmp", "ossary-bench-XXXXXX");
    if (mkdtemp(folder_.data()) == nullptr) {
      folder_.clear();
      return;
    }
    LoadDefaultStrings();
    TemplatesFolder = folder_;
    DataFolder = folder_;
    LogFolder = folder_;
    SetClientSoundPlayer(&Quiet);
    SetClientLoginDialogRunner(&LogIn);
  }
  ~ClientBenchStation() {
    SetClientLoginDialogRunner(nullptr);
    SetClientSoundPlayer(nullptr);
    IsClientStation = 0;
    ActiveSettings = nullptr;
    TemplatesFolder.clear();
    DataFolder.clear();
    LogFolder.clear();
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  ClientBenchStation(const ClientBenchStation&) = delete;
  ClientBenchStation& operator=(const ClientBenchStation&) = delete;
  bool ok() const { return !folder_.empty(); }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

// The server station's settings (512 RTUs) and RTU records (map codes 0..6,
// status "Normal").
inline std::unique_ptr<BaseRecord> ServerBase() {
  auto base = std::make_unique<BaseRecord>();
  platform::CopyToField(base->maxRtuNumberText, sizeof base->maxRtuNumberText, "512");
  return base;
}
inline std::vector<RtuRecord> ServerRtus() {
  std::vector<RtuRecord> rtus(kMaxRtus);
  for (uint32_t i = 0; i < kMaxRtus; ++i) {
    rtus[i].mapCode = i % 7;
    platform::CopyToField(rtus[i].overallStatusText, sizeof rtus[i].overallStatusText, "Normal");
  }
  return rtus;
}

}  // namespace client_login_bench
