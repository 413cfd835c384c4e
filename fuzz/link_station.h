// The station of the link's fuzz targets that drive the channels' parsers:
// a scratch station folder as the data folder (removed at exit), the
// stepping clock installed, this thread the UI thread, and zeroed settings
// of station 901 in use.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/fuzz_station.h"
#include "platform/messages.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/link/link_frame.h"

namespace fuzz_station {

// Called once, from LLVMFuzzerInitialize; the settings live to the exit.
inline BaseRecord& StartLinkStation(const char* name) {
  static SteppingClock clock{0};
  static std::string folder;
  static std::unique_ptr<BaseRecord> settings;
  folder = ScratchFolder(name);
  platform::InstallClock(&clock);
  platform::SetUiThread();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  });
  DataFolder = folder;
  SetErrorLogFolder(folder);
  settings = std::make_unique<BaseRecord>();
  std::memset(settings.get(), 0, sizeof(BaseRecord));
  std::memcpy(settings->ownStationNumberText, "901", 4);
  ActiveSettings = settings.get();
  LoadOwnStationNumber();
  return *settings;
}

}  // namespace fuzz_station
