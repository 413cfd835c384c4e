// A server station of the benchmarks' own: a temporary folder with data and
// logs folders (the error log in logs), the built-in UI texts, 512 RTUs and a
// zeroed settings record of station 905 in use; all of it undone at the end.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "platform/folders.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "tests/support/temp_folder.h"

class BenchStation {
 public:
  BenchStation() : settings_(std::make_unique<BaseRecord>()) {
    LoadDefaultStrings();
    data_ = platform::JoinPath(folder_.path(), "data");
    const std::string logs = platform::JoinPath(folder_.path(), "logs");
    platform::CreateFolder(data_);
    platform::CreateFolder(logs);
    DataFolder = data_;
    LogFolder = logs;
    SetErrorLogFolder(logs);
    IsClientStation = 0;
    RtuCount = 512;
    GroupAddressBase = 300;
    std::memset(settings_.get(), 0, sizeof(BaseRecord));
    std::memcpy(settings_->ownStationNumberText, "905", 4);
    ActiveSettings = settings_.get();
  }
  ~BenchStation() {
    ActiveSettings = nullptr;
    DataFolder.clear();
    LogFolder.clear();
    SetErrorLogFolder("");
  }
  BenchStation(const BenchStation&) = delete;
  BenchStation& operator=(const BenchStation&) = delete;

  const std::string& data() const { return data_; }
  BaseRecord& settings() { return *settings_; }

 private:
  testing_support::TempFolder folder_;
  std::string data_;
  std::unique_ptr<BaseRecord> settings_;
};
