// Test fixture of the alert-assist tests: the activation's test station
// plus alertassist.ini, nq_input.ini and rtu.ini written as the station's
// files are (UTF-16 with FF FE, CR LF), the switch inputs and the file watch
// in their start state, and the remote API's alert-assist publishers
// recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/activation/activation_test_station.h"
#include "station/activation/alert_assist_config.h"
#include "station/activation/switch_inputs.h"
#include "station/core/api_publisher_table.h"

namespace activation_test {

class AlertAssistStation : public ActivationStation {
 protected:
  void SetUp() override {
    ActivationStation::SetUp();
    ResetSwitchInputs();
    ResetAlertAssistWatch();
    platform::CreateEmptyFileIfMissing(data_.File("alarmlog.dat"));  // the system log appends to it
    configPublished_ = 0;
    events_.clear();
    table_ = apiPublishers_;  // the recording publishers, with these two its own
    table_.alertAssistConfig = [] { ++configPublished_; };
    table_.alertAssistEvent = [](const char* subject, const char* body) { events_.push_back({subject, body}); };
    SetApiPublishers(&table_);
  }
  void TearDown() override {
    SetApiPublishers(nullptr);
    ResetSwitchInputs();
    ResetAlertAssistWatch();
    ActivationStation::TearDown();
  }

  // A UTF-16 ini file of the data folder from its lines (UTF-8 here).
  void WriteUtf16File(const char* name, const std::vector<std::string>& lines) {
    std::u16string text;
    for (const std::string& line : lines) text += platform::Utf8ToU16(line) + u"\r\n";
    std::string bytes = "\xFF\xFE";
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File(name), bytes));
  }
  void WriteAlertAssist(const std::vector<std::string>& lines) { WriteUtf16File(kAlertAssistFileName, lines); }
  void WriteSwitchInputs(const std::vector<std::string>& lines) { WriteUtf16File(kSwitchInputFileName, lines); }
  // Runs what the station posted (a switch input's activation).
  void RunPosted() { platform::PumpMessages(); }

  struct Event {
    std::string subject, body;
  };
  ApiPublisherTable table_{};
  static inline int configPublished_ = 0;
  static inline std::vector<Event> events_;
};

}  // namespace activation_test
