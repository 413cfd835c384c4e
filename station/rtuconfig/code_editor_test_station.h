// Test fixture of the activation-code editor's tests: the link's test station
// (a server station in a temporary folder) with a unit whose type, firmware
// and decode format a test sets, and rtu.ini written as UTF-16.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/text.h"
#include "station/core/rtu_record.h"
#include "station/link/link_test_station.h"
#include "station/rtuconfig/rtu_staging.h"

namespace code_editor_test {

class CodeEditorStation : public link_test::LinkStation {
 protected:
  static constexpr uint32_t kUnit = 4;

  void SetUnit(const char* type, uint8_t major, uint8_t minor, uint32_t decodeFormat = 0) {
    EditRecord(kUnit, [&](RtuRecord& r) {
      std::memset(r.unitType, 0, sizeof r.unitType);
      std::strcpy(r.unitType, type);
      r.firmwareVersion[0] = major;
      r.firmwareVersion[1] = minor;
      r.decodeFormat = decodeFormat;
    });
  }
  // rtu.ini as UTF-16 with its byte-order mark, from UTF-8 text.
  static void WriteRtuIni(const std::string& text) {
    std::string bytes("\xFF\xFE", 2);
    for (char16_t c : platform::Utf8ToU16(text)) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    ASSERT_TRUE(platform::WriteFileAtomic(RtuIniPath(), bytes));
  }
};

}  // namespace code_editor_test
