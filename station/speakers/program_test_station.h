// Test fixture of the IP speaker unit tests: the controllers' test station
// (a server station in a temporary folder with the link's tables) with the
// speaker families registered, Orvalent records and rtu.ini helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/controllers/controllers_test_station.h"
#include "station/rtuconfig/rtu_staging.h"
#include "station/speakers/orvalent_config.h"
#include "station/speakers/register_speaker_families.h"

namespace speakers_test {

using Bytes = std::vector<uint8_t>;

class ProgramStation : public controllers_test::ControllersStation {
 protected:
  void SetUp() override {
    ControllersStation::SetUp();
    RegisterSpeakerFamilies();
    ResetOrvalentConfig();
  }
  void TearDown() override {
    ResetOrvalentConfig();
    ControllersStation::TearDown();
  }
  void SetUnitType(uint32_t n, const char* type, uint8_t firmwareMajor = 5) {
    EditRecord(n, [&](RtuRecord& r) {
      std::memset(r.unitType, 0, sizeof r.unitType);
      std::strcpy(r.unitType, type);
      r.firmwareVersion[0] = firmwareMajor;
    });
  }
  // The lines "key=value" of a section of an ini file, in file order.
  static std::vector<std::string> Lines(const std::string& path, const char16_t* section) {
    std::vector<std::string> out;
    for (const auto& [k, v] : SectionEntries(section, path)) out.push_back(platform::U16ToUtf8(k + u"=" + v));
    return out;
  }
  static std::string Utf16File(const std::string& text) {
    std::string bytes("\xFF\xFE", 2);
    for (char16_t c : platform::Utf8ToU16(text)) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
  }
  std::string FileBytes(const std::string& path) {
    std::string bytes;
    platform::ReadWholeFile(path, bytes);
    return bytes;
  }
  // A kind-16 block from RTU source: data is coded (0xFE doubled) here.
  static DecodedLinkFrame Block(uint32_t source, uint16_t offset, bool last, const Bytes& plain) {
    Bytes info = {16, static_cast<uint8_t>(last ? 255 : 0), static_cast<uint8_t>(offset & 0xFF),
                  static_cast<uint8_t>(offset >> 8)};
    for (uint8_t b : plain) {
      info.push_back(b);
      if (b == 0xFE) info.push_back(0xFE);
    }
    return Frame(source, info);
  }
  static void Send(uint32_t source, uint16_t offset, bool last, const Bytes& plain) {
    DecodedLinkFrame f = Block(source, offset, last, plain);
    DecodeOrvalentConfig(&f, f.infoLength, source);
  }
};

}  // namespace speakers_test
