// Test fixture of the record layer's tests: a temporary data folder set as
// DataFolder, a server station with the given RTU count, and the station
// globals restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/files.h"
#include "station/core/link_command.h"
#include "tests/support/link_command_recorder.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "tests/support/temp_folder.h"

class StationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataFolder = data_.path();
    IsClientStation = 0;
    RtuCount = 512;
    for (auto& word : ClientChangeWord) word.store(0);
    TakeLinkCommandRequests();
  }
  void TearDown() override {
    DataFolder.clear();
    IsClientStation = 0;
    RtuCount = 0;
    ActiveSettings = nullptr;
  }

  std::string Path(std::string_view name) const { return data_.File(name); }
  // Creates a data file holding bytes.
  void MakeFile(std::string_view name, const std::string& bytes) const {
    ASSERT_TRUE(platform::WriteFileAtomic(Path(name), bytes));
  }
  std::string Contents(std::string_view name) const {
    std::string bytes;
    platform::ReadWholeFile(Path(name), bytes);
    return bytes;
  }

  testing_support::TempFolder data_;
};
