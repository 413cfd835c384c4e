// Test fixture of the e-mail notices: the logs' temporary station (data,
// logs and error log folders, fake clock, UI texts, settings in use) with a
// master key and the station named "North", a base.dat whose e-mail settings
// a test fills (record()) and writes (WriteBase()), [smtp] at the SMTP server
// fixture, and the e-mail module started with its notice senders.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/notice_table.h"
#include "station/core/stored_secrets.h"
#include "station/core/system_log_record.h"
#include "station/integrations/email.h"
#include "station/integrations/notify_settings.h"
#include "station/logs/logs_test_fixture.h"
#include "tests/support/smtp_server_fixture.h"

class EmailTest : public LogsTest {
 protected:
  EmailTest() : server_(testing_support::SmtpServerFixture::Shared()) {}

  void SetUp() override {
    LogsTest::SetUp();
    platform::CopyToField(settings_->stationName, 50, "North");
    base_ = std::make_unique<BaseRecord>();
    std::memset(base_.get(), 0, sizeof(BaseRecord));
    platform::CopyToField(base_->smtpServer, 256, server_.plainAddress());
    platform::CopyToField(base_->emailFrom, 256, "station@north.example");
    ProtectStoredSecrets();
    SmtpIni("port", "25");
    server_.Clear();
    ForgetNotifySettings();
    EmailInit(1);
    RegisterNoticeSenders();
  }

  void TearDown() override {
    EmailInit(0);
    SetNoticeTable(nullptr);
    ForgetNotifySettings();
    LogsTest::TearDown();
  }

  void SmtpIni(const char* key, const std::string& value) const { SetIni("smtp", key, value.c_str()); }

  BaseRecord& record() { return *base_; }
  void SetRecipients(const std::vector<std::string>& to) {
    std::memset(base_->emailRecipients, 0, sizeof base_->emailRecipients);
    for (size_t i = 0; i < to.size(); ++i) platform::CopyToField(base_->emailRecipients[i], 255, to[i]);
  }
  void WriteBase() const {
    ASSERT_TRUE(platform::WriteFileAtomic(
        DataFile("base.dat"), std::string_view(reinterpret_cast<const char*>(base_.get()), sizeof(BaseRecord))));
  }

  static SystemLogRecord Record(uint8_t code, const char* source, const char16_t* text, uint8_t subCode = 0,
                                uint8_t outOfSync = 0) {
    SystemLogRecord rec{};
    std::memcpy(rec.date, "03/15/26", 9);
    std::memcpy(rec.time, "12:34:56", 9);
    platform::CopyToField(rec.source, 4, source);
    rec.eventCode = code;
    rec.subCode = subCode;
    rec.outOfSync = outOfSync;
    platform::CopyU16(rec.text, sizeof rec.text, text);
    return rec;
  }

  // The system log's records of event 0 (system messages), their texts.
  std::vector<std::string> SystemMessages() const {
    std::vector<std::string> out;
    for (const SystemLogRecord& rec : Log()) {
      if (rec.eventCode == 0) out.push_back(platform::U16ToCp1252(Text(rec)));
    }
    return out;
  }

  // Every file of the station folder, concatenated (for "in no log" checks).
  std::string EveryLogFile() const {
    std::string all = ErrorLog();
    for (const std::string& folder : {logs_, data_}) {
      for (const std::string& name : platform::ListFiles(folder, "*")) {
        if (name == "base.dat" || name == "varnett.ini" || name == kMasterKeyFileName) continue;
        std::string one;
        platform::ReadWholeFile(platform::JoinPath(folder, name), one);
        all += one;
      }
    }
    return all;
  }

  testing_support::SmtpServerFixture& server_;
  std::unique_ptr<BaseRecord> base_;
};
