// Test fixture of the programming images and uploads: the RTU configuration
// station with a settings record in use (its SSI and channels), the zones
// cleared, tone files in the data folder and a record of each family to fill.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "station/core/base_record.h"
#include "station/core/stored_secrets.h"
#include "station/core/zone_record.h"
#include "station/rtuconfig/programming_images.h"
#include "station/rtuconfig/rtuconfig_test_station.h"
#include "tests/support/tone_file_text.h"

class ProgrammingStation : public RtuConfigStation {
 protected:
  void SetUp() override {
    RtuConfigStation::SetUp();
    base_ = std::make_unique<BaseRecord>();
    std::memset(base_.get(), 0, sizeof(BaseRecord));
    ActiveSettings = base_.get();
    std::memset(ZoneTable, 0, sizeof(ZoneRecord) * kZoneCount);
  }
  void TearDown() override {
    std::memset(ZoneTable, 0, sizeof(ZoneRecord) * kZoneCount);
    ActiveSettings = nullptr;
    RtuConfigStation::TearDown();
  }

  static std::string ToneFile(size_t sections, int seed) { return testing_support::NumberedToneFile(sections, seed); }
  void PutToneFile(const char* name, int seed, size_t sections = 7) { MakeFile(name, ToneFile(sections, seed)); }

  // A record of RTU n of the given type, with the tone file "tones.cvnc".
  static std::unique_ptr<RtuRecord> Unit(uint32_t n, const char* type) {
    auto rec = std::make_unique<RtuRecord>();
    std::memset(rec.get(), 0, sizeof(RtuRecord));
    std::snprintf(rec->numberText, sizeof rec->numberText, "%03u", n);
    std::strcpy(rec->unitType, type);
    std::strcpy(rec->toneFileName, "tones.cvnc");
    rec->decodeFormat = 3;
    rec->receiverModule = 3;
    return rec;
  }
  void SetZone(uint32_t zone, const std::vector<uint32_t>& members) {
    for (size_t i = 0; i < members.size(); ++i) std::snprintf(ZoneTable[zone - 1].members[i], 4, "%03u", members[i]);
  }
  void SetKey(uint32_t n, const std::u16string& key, const std::u16string& value) {
    SetIni("rtu.ini", n, key.c_str(), value);
  }
  // Function f's first command, for function counts.
  void Functions(uint32_t n, uint32_t count, const char16_t* opcode = u"2") {
    platform::IniEdit edit;
    const std::u16string section = platform::FormatW(u"RTU %03u", n);
    for (uint32_t f = 1; f <= count; ++f) edit.Set(section, platform::FormatW(u"Code%02d_Opcode01", f), opcode);
    ASSERT_TRUE(platform::WriteIniEdit(edit, Path("rtu.ini")));
  }
  std::unique_ptr<ProgramSources> Sources(const RtuRecord& rec, ImageFamily family, bool toneFile = true) {
    const uint32_t index = static_cast<uint32_t>(platform::ParseInt(platform::FieldText(rec.numberText, 4))) - 1;
    auto s = GatherProgramSources(index, rec);
    if (toneFile) EXPECT_TRUE(LoadProgramToneFile(family, *s));
    return s;
  }

  std::unique_ptr<BaseRecord> base_;
};
