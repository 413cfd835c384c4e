// Test station of System Setup's tests: the link's test station (data and log
// folders, settings record, rtu.dat, fake clock, main window) with base.dat
// written from the record, a master key for the sealed passwords, and the
// run-time values Save changes put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/text.h"
#include "station/activation/recording_publishers_test_support.h"
#include "station/activation/scheduled_alarms.h"
#include "station/core/api_publisher_table.h"
#include "station/core/record_files.h"
#include "station/core/stored_secrets.h"
#include "station/link/link_test_station.h"
#include "station/network/ip_link.h"
#include "station/network/link_client.h"
#include "station/network/station_database.h"
#include "station/shell/ui/housekeeping.h"
#include "station/shell/ui/system_setup_form.h"
#include "tests/support/recording_push_transports.h"

namespace system_setup_test {

class SetupStation : public link_test::LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    ProtectStoredSecrets();  // the master key
    // A main window of an earlier test in the same program may have registered
    // the remote API's publishers; Save's publications are read from recording ones.
    apiPublishers_ = activation_test::RecordingActivationPublishers();
    SetApiPublishers(&apiPublishers_);
    testing_support::InstallRecordingPushTransports();
    std::strcpy(base_->maxRtuNumberText, "16");
    ASSERT_TRUE(platform::CreateEmptyFileIfMissing(data_.File("alarmlog.dat")));
    WriteBase();
    ResetHousekeepingState();
    WatchdogMinutes = 0;
    PollingDisabled = 0;
    SunDay = 7;
    SetDemoMode(false);
    // An existing (empty) vrnt.db: no first-creation step changes base.dat.
    ASSERT_TRUE(platform::CreateEmptyFileIfMissing(data_.File("vrnt.db")));
    ASSERT_EQ(OpenStationDatabase(1), 0);
  }
  void TearDown() override {
    testing_support::InstallRecordingPushTransports(false);
    SetDemoMode(false);
    ResetHousekeepingState();
    WatchdogMinutes = 0;
    PollingDisabled = 0;
    OpenStationDatabase(0);
    LinkStation::TearDown();
  }
  // base.dat from the record in memory.
  void WriteBase() {
    ASSERT_TRUE(platform::WriteFileAtomic(
        data_.File("base.dat"), std::string(reinterpret_cast<const char*>(base_.get()), sizeof(BaseRecord))));
  }
  std::string File(const char* name) const {
    std::string bytes;
    platform::ReadWholeFile(data_.File(name), bytes);
    return bytes;
  }
  // The settings record as base.dat holds it.
  std::unique_ptr<BaseRecord> StoredBase() const {
    auto rec = std::make_unique<BaseRecord>();
    const std::string bytes = File("base.dat");
    EXPECT_EQ(bytes.size(), sizeof(BaseRecord));
    std::memcpy(rec.get(), bytes.data(), std::min(bytes.size(), sizeof(BaseRecord)));
    return rec;
  }
  std::string Active() const { return std::string(reinterpret_cast<const char*>(ActiveSettings), sizeof(BaseRecord)); }
  std::string Ini(const char* key) const { return platform::IniString("system", key, "<none>", MainIniPath()); }
};

}  // namespace system_setup_test
