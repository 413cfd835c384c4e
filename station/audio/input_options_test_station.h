// Test fixture of the input options: the RTU configuration's station (rtu.dat
// of kRtus "KTW 3917" units, an empty rtu.ini, the scripted operator) with an
// empty UTF-16 orvalent.ini and the notice journal emptied.
#pragma once

#include <string>

#include "platform/text.h"
#include "station/logs/notice_services.h"
#include "station/rtuconfig/rtuconfig_test_station.h"

class InputOptionsStation : public RtuConfigStation {
 protected:
  void SetUp() override {
    RtuConfigStation::SetUp();
    TakeNoticeCalls();
    MakeFile("orvalent.ini", "\xFF\xFE");
  }
  void TearDown() override {
    TakeNoticeCalls();
    RtuConfigStation::TearDown();
  }
  // orvalent.ini [RTU n] key, "<none>" when absent.
  std::u16string Option(uint32_t n, std::u16string_view key) const {
    return Ini("orvalent.ini", n, std::u16string(key).c_str());
  }
  void SetOption(uint32_t n, std::u16string_view key, std::u16string_view value) const {
    SetIni("orvalent.ini", n, std::u16string(key).c_str(), value);
  }
  // rtu.ini [RTU n] input_polarity<input>, "<none>" when absent.
  std::u16string Polarity(uint32_t n, uint32_t input) const {
    return Ini("rtu.ini", n, platform::FormatW(u"input_polarity%d", input).c_str());
  }
};
