// Test fixture of the status formatters: a temporary station (data, logs and
// error-log folders) with rtu.dat and rtu1.dat of a few RTUs, a fake clock,
// the built-in UI texts, a zeroed settings record, an empty last-activation
// record, and helpers that run a formatter in each mode and collect what it
// wrote: the window content it sent, the report lines, the JSON members and
// the two CSV lines.
#pragma once

#include <gtest/gtest.h>

#include <json-parser/json.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/controllers/status_format.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/text_helpers.h"
#include "station/core/ui_strings.h"
#include "station/link/command_log.h"
#include "station/core/rtu_ini.h"
#include "tests/support/fake_clock.h"
#include "tests/support/report_capture.h"
#include "tests/support/strict_json.h"
#include "tests/support/temp_folder.h"

class StatusFormatTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kRtus = 8;

  void SetUp() override {
    platform::SetUiThread();
    platform::InstallClock(&clock_);
    clock_.SetLocal(2026, 3, 15, 12, 0, 0);
    LoadDefaultStrings();
    data_ = platform::JoinPath(station_.path(), "data");
    logs_ = platform::JoinPath(station_.path(), "logs");
    errors_ = platform::JoinPath(station_.path(), "errors");
    platform::CreateFolder(data_);
    platform::CreateFolder(logs_);
    platform::CreateFolder(errors_);
    DataFolder = data_;
    LogFolder = logs_;
    SetErrorLogFolder(errors_);
    IsClientStation = 0;
    RtuCount = kRtus;
    UseUtcTime = 0;
    settings_ = std::make_unique<BaseRecord>();
    std::memset(settings_.get(), 0, sizeof(BaseRecord));
    ActiveSettings = settings_.get();
    ClearLastActivationImage();
    std::memset(LastActivationImage + kLastActivationCodes, 0xFF, kMaxRtus);
    const std::string zeros(static_cast<size_t>(kRtuRecordSize) * kRtus, '\0');
    platform::WriteFileAtomic(platform::JoinPath(data_, "rtu.dat"), zeros);
    platform::WriteFileAtomic(platform::JoinPath(data_, "rtu1.dat"), zeros);
  }
  void TearDown() override {
    if (window_ != nullptr) platform::DestroyWindowHandle(window_);
    ActiveSettings = nullptr;
    DataFolder.clear();
    LogFolder.clear();
    SetErrorLogFolder("");
    RtuCount = 0;
    ClearLastActivationImage();
    platform::InstallClock(nullptr);
  }

  // A fresh record of RTU number with its unit types (configured, reported).
  static std::unique_ptr<RtuRecord> Rtu(uint32_t number, const char* type, const char* reported = nullptr) {
    auto rec = std::make_unique<RtuRecord>();
    std::memset(rec.get(), 0, sizeof(RtuRecord));
    std::snprintf(rec->numberText, sizeof rec->numberText, "%03u", number);
    platform::CopyToField(rec->unitType, sizeof rec->unitType, type);
    platform::CopyToField(rec->unitTypeCopy, sizeof rec->unitTypeCopy, reported != nullptr ? reported : type);
    rec->runningFunction = 255;
    rec->secondFunction = 255;
    return rec;
  }
  template <size_t N>
  static void Put(char (&field)[N], const char* text) {
    platform::CopyToField(field, N, text);
  }
  // The RTU's record in rtu1.dat, as the JSON builder leaves it.
  static void WriteSnapshot(const RtuRecord& rec) {
    RtuRecord copy = rec;
    RtuRecord* p = &copy;
    const uint32_t number = static_cast<uint32_t>(platform::ParseInt(platform::FieldText(rec.numberText, 4)));
    ASSERT_EQ(write_rtu1(&p, number - 1), kRtuRecordSize);
  }
  static void SetRtuIni(uint32_t number, const char16_t* key, const char16_t* value) {
    std::u16string v(value);
    v.resize(255);
    AccessRtuIni(1, number, key, v.data(), 512);
  }
  static void SetRtuConfig(uint32_t number, const char16_t* key, const char16_t* value) {
    std::u16string v(value);
    v.resize(255);
    AccessRtuConfigIni(1, number, key, v.data(), 512);
  }
  std::string ErrorLog() const {
    std::string all;
    for (const std::string& name : platform::ListFiles(errors_, "*.log")) {
      std::string bytes;
      platform::ReadWholeFile(platform::JoinPath(errors_, name), bytes);
      all += bytes;
    }
    return all;
  }

  // What one formatter call wrote in each mode.
  StatusWindowContent Window(StatusFormatter f, const RtuRecord& rec) {
    if (window_ == nullptr) {
      window_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM, LPARAM l) -> LRESULT {
        if (msg == kStatusWindowContentMessage) {
          received_ = *reinterpret_cast<const StatusWindowContent*>(l);
          ++sent_;
        }
        return 0;
      });
    }
    received_ = {};
    f(window_, 0, &rec, nullptr, nullptr, nullptr);
    return received_;
  }
  std::vector<std::u16string> Report(StatusFormatter f, const RtuRecord& rec,
                                     std::vector<uint32_t>* colours = nullptr) {
    std::vector<char16_t> scratch(kStatusJsonBytes / 2, 0);
    testing_support::CapturedReport calls =
        testing_support::CaptureReportLines([&] { f(nullptr, 1, &rec, scratch.data(), nullptr, nullptr); });
    if (colours != nullptr) *colours = calls.colours;
    return calls.lines;
  }
  static std::u16string Json(StatusFormatter f, const RtuRecord& rec) {
    std::vector<char16_t> text(kStatusJsonBytes / 2, 0);
    f(nullptr, 2, &rec, text.data(), nullptr, nullptr);
    return text.data();
  }
  struct CsvResult {
    std::u16string header, values;
  };
  static CsvResult Csv(StatusFormatter f, const RtuRecord& rec) {
    std::vector<char16_t> header(kStatusTextBytes / 2, 0), values(kStatusTextBytes / 2, 0);
    f(nullptr, 3, &rec, nullptr, header.data(), values.data());
    return {header.data(), values.data()};
  }
  // The cells of a tab-ended CSV line.
  static std::vector<std::u16string> Cells(const std::u16string& line) {
    std::vector<std::u16string> cells;
    size_t start = 0;
    for (size_t tab; (tab = line.find(u'\t', start)) != std::u16string::npos; start = tab + 1) {
      cells.push_back(line.substr(start, tab - start));
    }
    return cells;
  }
  // The object as the JSON builder writes it, without its final ",\r\n", in
  // UTF-8; empty when the members are.
  static std::string WrappedJson(const std::u16string& members) {
    std::u16string wrapped = WrapJsonObject(members);
    if (wrapped.size() >= 3) wrapped.resize(wrapped.size() - 3);
    return platform::U16ToUtf8(wrapped);
  }
  // The member names of the wrapped object as json-parser reads them, after
  // the strict check; empty with a failure when either refuses it.
  static std::vector<std::string> JsonMembers(const std::u16string& members) {
    const std::string text = WrappedJson(members);
    std::vector<std::string> strict;
    EXPECT_TRUE(testing_support::StrictJson::Check(text, &strict)) << text;
    json_value* v = json_parse(text.c_str(), text.size());
    EXPECT_NE(v, nullptr) << text;
    std::vector<std::string> names;
    if (v != nullptr && v->type == json_object) {
      for (unsigned i = 0; i < v->u.object.length; ++i) names.emplace_back(v->u.object.values[i].name);
    }
    if (v != nullptr) json_value_free(v);
    EXPECT_EQ(names, strict);
    return names;
  }

  testing_support::FakeClock clock_;
  testing_support::TempStation station_;
  std::string data_, logs_, errors_;
  std::unique_ptr<BaseRecord> settings_;
  HWND window_ = nullptr;
  StatusWindowContent received_;
  int sent_ = 0;
};
