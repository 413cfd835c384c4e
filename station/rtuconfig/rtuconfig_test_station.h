// Test fixture of the RTU configuration logic: a server station in a
// temporary data folder with an rtu.dat of a few RTUs, rtu.ini as start-up
// creates it, the UI texts, the error log and the recording fakes, and an
// operator who answers as scripted.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/rtu_map_state.h"
#include "station/core/test_station.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"
#include "tests/support/call_recorder.h"
#include "station/link/family_decoder_recorders.h"
#include "tests/support/recording_push_transports.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

class RtuConfigStation : public StationTest {
 protected:
  static constexpr uint32_t kRtus = 8;

  void SetUp() override {
    StationTest::SetUp();
    LoadDefaultStrings();
    SetErrorLogFolder(logs_.path());
    SetCallRecording(true);
    // The remote API's publishers and the push transports record their calls.
    apiPublishers_ = link_test::RecordingApiPublishers();
    SetApiPublishers(&apiPublishers_);
    testing_support::InstallRecordingPushTransports();
    ResetLinkClients();
    RtuCount = kRtus;
    SelectedRtu = 0;
    MakeStationFiles();
  }
  // rtu.dat of kRtus configured "KTW 3917" units, an empty rtu.ini and no rtu_config.ini.
  void MakeStationFiles() {
    MakeFile("rtu.ini", "\xFF\xFE");
    platform::DeleteFile(Path("rtu_config.ini"));
    std::string file;
    for (uint32_t n = 1; n <= kRtus; ++n) {
      const auto rec = Configured(n, "KTW 3917");
      file.append(reinterpret_cast<const char*>(rec.get()), sizeof *rec);
    }
    MakeFile("rtu.dat", file);
  }
  void TearDown() override {
    testing_support::InstallRecordingPushTransports(false);
    SetApiPublishers(nullptr);
    SetCallRecording(false);
    SetErrorLogFolder("");
    ClearRtuMapStates();
    ResetLinkClients();
    SelectedRtu = 0;
    StationTest::TearDown();
  }

  // RTU n as a configured unit that has reported: its identity, a failure,
  // a relay route and a few settings.
  static std::unique_ptr<RtuRecord> Configured(uint32_t n, const char* type) {
    auto rec = std::make_unique<RtuRecord>();
    std::memset(rec.get(), 0, sizeof *rec);
    std::snprintf(rec->numberText, sizeof rec->numberText, "%03u", n);
    std::snprintf(rec->stationName, sizeof rec->stationName, "Site %u", n);
    std::snprintf(rec->stationAddress, sizeof rec->stationAddress, "Street %u", n);
    std::snprintf(rec->latitude, sizeof rec->latitude, "47.%u", n);
    std::snprintf(rec->longitude, sizeof rec->longitude, "8.%u", n);
    std::snprintf(rec->channel1IpAddress, sizeof rec->channel1IpAddress, "10.0.0.%u:5000", n);
    std::snprintf(rec->satelliteTerminalId, sizeof rec->satelliteTerminalId, "T-%u", n);
    std::snprintf(rec->relayRoute1[0], sizeof rec->relayRoute1[0], "%03u", n + 100);
    std::snprintf(rec->powerText, sizeof rec->powerText, "Fail %u", n);
    std::snprintf(rec->aTimeText, sizeof rec->aTimeText, "%u", n % 10);
    std::strcpy(rec->unitType, type);
    rec->mapCode = 1;
    return rec;
  }

  std::unique_ptr<RtuRecord> Rec(uint32_t n) const {
    auto rec = std::make_unique<RtuRecord>();
    EXPECT_EQ(platform::ReadAt(Path("rtu.dat"), int64_t{n - 1} * kRtuRecordSize, rec.get(), kRtuRecordSize),
              int64_t{kRtuRecordSize});
    return rec;
  }
  void Put(uint32_t n, const RtuRecord& rec) const {
    ASSERT_EQ(platform::WriteAtExisting(Path("rtu.dat"), int64_t{n - 1} * kRtuRecordSize, &rec, kRtuRecordSize),
              int64_t{kRtuRecordSize});
  }
  void SetType(uint32_t n, const char* type) const {
    auto rec = Rec(n);
    platform::CopyToField(rec->unitType, sizeof rec->unitType, type);
    Put(n, *rec);
  }
  static std::string Text(const char* field, size_t size) { return platform::FieldText(field, size); }
  // rtu.ini / rtu_config.ini [RTU n] key, "<none>" when absent.
  std::u16string Ini(const char* file, uint32_t n, const char16_t* key) const {
    return platform::IniStringU16(platform::FormatW(u"RTU %03u", n), key, u"<none>", Path(file));
  }
  void SetIni(const char* file, uint32_t n, const char16_t* key, std::u16string_view value) const {
    ASSERT_TRUE(platform::WriteIniString(platform::FormatW(u"RTU %03u", n).c_str(), key,
                                         std::u16string(value).c_str(), Path(file)));
  }
  std::string ErrorLog() const {
    std::string all;
    for (const std::string& f : platform::ListFiles(logs_.path(), "*.log")) {
      std::string bytes;
      platform::ReadWholeFile(logs_.File(f), bytes);
      all += bytes;
    }
    return all;
  }

  testing_support::ScriptedUi ui_;
  testing_support::TempFolder logs_;
  ApiPublisherTable apiPublishers_{};
};
