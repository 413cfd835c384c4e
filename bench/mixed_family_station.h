// A server station of RTUs of the eight unit families (WriteMixedFamilyStation)
// in a temporary folder for the benchmarks of the remote API: the folders,
// the built-in UI texts, a zeroed settings record as ActiveSettings, the
// status formatters registered. The folder goes with the object.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "bench/station_files.h"
#include "platform/folders.h"
#include "station/controllers/register_formatters.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/command_log.h"
#include "station/speakers/register_speaker_families.h"

class MixedFamilyStation {
 public:
  explicit MixedFamilyStation(uint32_t rtus) {
    const char* base = std::getenv("TMPDIR");
    std::string templ = platform::JoinPath((base != nullptr && *base != '\0') ? base : "/tmp", "ossary-bench-XXXXXX");
    if (mkdtemp(templ.data()) == nullptr) return;
    folder_ = templ;
    DataFolder = folder_;
    LogFolder = folder_;
    SetErrorLogFolder("");
    LoadDefaultStrings();
    RtuCount = rtus;
    settings_ = std::make_unique<BaseRecord>();
    std::memset(settings_.get(), 0, sizeof(BaseRecord));
    ActiveSettings = settings_.get();
    ClearLastActivationImage();
    RegisterStatusFormatters();
    RegisterSpeakerFamilies();
    ok_ = WriteMixedFamilyStation(folder_, rtus);
  }
  ~MixedFamilyStation() {
    ActiveSettings = nullptr;
    DataFolder.clear();
    LogFolder.clear();
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  MixedFamilyStation(const MixedFamilyStation&) = delete;
  MixedFamilyStation& operator=(const MixedFamilyStation&) = delete;
  bool ok() const { return ok_; }
  BaseRecord& settings() { return *settings_; }

 private:
  std::string folder_;
  std::unique_ptr<BaseRecord> settings_;
  bool ok_ = false;
};
