// The RTU document of every unit family with the real status formatters: the
// document, whose formatters read the files once for all RTUs, equals the one
// built with each formatter reading its own files per RTU, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/api/api_documents_test_station.h"
#include "station/api/rtu_documents.h"
#include "station/controllers/register_formatters.h"
#include "station/logs/status_formatter_table.h"
#include "station/speakers/register_speaker_families.h"

namespace {

class RtuDocumentFamiliesTest : public ApiStationTest {
 protected:
  void SetUp() override {
    ApiStationTest::SetUp();
    settings_->failedToSoundCheck = 1;
    MakeStation();
  }
  void TearDown() override {
    ResetStatusFormatterTable();
    ApiStationTest::TearDown();
  }

  // Every family twice (and a type of none), records of pseudo-random bytes
  // with their number and type set, the reported copies differing here and
  // there; names, modes, a mapping and input names with the cases the files'
  // reads cut, trim and unquote.
  void MakeStation() {
    static const char* const kTypes[] = {
        "KTW 3917",    "YLT Whelen\xAE Rot", "YD-16",         "HUXL",           "Orvalent-NX",    "Orvalent-PA",
        "DIV-800",     "KTW Repeater",       "BASE-901",      "Orvalent-NX400", "LN300",          "Orvalent-NXBRU",
        "Orvalent-NXBRU", "XYZ-1",           "KTW Repeater",  "YD-4",           "Orvalent-NX35",  "BASE-7"};
    constexpr uint32_t kCount = sizeof kTypes / sizeof kTypes[0];
    RtuCount = kCount;
    std::mt19937 random(25);
    std::string current, reported;
    for (uint32_t i = 0; i < kCount; ++i) {
      RtuRecord rec;
      auto* bytes = reinterpret_cast<uint8_t*>(&rec);
      for (size_t b = 0; b < sizeof rec; ++b) bytes[b] = static_cast<uint8_t>(random() % 3 == 0 ? random() : 0);
      std::snprintf(rec.numberText, sizeof rec.numberText, "%03u", i + 1);
      if (i == 15) std::memcpy(rec.numberText, "004", 4);  // a record that names another RTU
      platform::CopyToField(rec.unitType, sizeof rec.unitType, kTypes[i]);
      platform::CopyToField(rec.unitTypeCopy, sizeof rec.unitTypeCopy, kTypes[i]);
      platform::CopyToField(rec.powerText, sizeof rec.powerText, i % 2 ? "Fail" : "Pass");
      platform::CopyToField(rec.overallStatusText, sizeof rec.overallStatusText, i % 3 ? "Normal" : "Alarm");
      rec.mapCode = i % 7;
      rec.runningFunction = static_cast<uint8_t>(i % 4 == 0 ? 254 : i);
      current.append(reinterpret_cast<const char*>(&rec), sizeof rec);
      for (size_t b = 0; b < sizeof rec; b += 1 + random() % 2000) bytes[b] ^= 1;
      reported.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    }
    ASSERT_TRUE(platform::WriteFileAtomic(File("rtu.dat"), current));
    ASSERT_TRUE(platform::WriteFileAtomic(File("rtu1.dat"), reported));

    ASSERT_TRUE(platform::WriteFileAtomic(File("rtu.ini"), std::string("\xFF\xFE", 2)));
    ASSERT_TRUE(platform::WriteFileAtomic(File("orvalent.ini"), std::string("\xFF\xFE", 2)));
    platform::IniEdit names, config, inputs;
    const std::u16string longText(300, u'n');
    for (uint32_t n = 1; n <= kCount; ++n) {
      const std::u16string section = platform::FormatW(u"RTU %03u", n);
      if (n % 5 != 0) names.Set(section, u"Name", n == 2 ? longText : platform::FormatW(u"Site \u00e9%u", n));
      if (n % 4 != 0) names.Set(section, u"Address", n == 3 ? u"\"Quoted Street\"" : u"  Main Street  ");
      static const char16_t* const kModes[] = {u"1", u"2", u"3", u"4", u" 3 ", u"22"};
      if (n % 7 != 0) config.Set(section, u"CommunicationMode", kModes[n % 6]);
      for (uint32_t k = 1; k <= 16; k += 3) {
        const std::u16string name = k == 4 ? longText : platform::FormatW(u"'In %u-%u'", n, k);
        inputs.Set(section, platform::FormatW(u"name%u", k), name);
      }
      inputs.Set(section, u"output_name2", u"Horn");
    }
    ASSERT_TRUE(platform::WriteIniEdit(names, File("rtu.ini")));
    ASSERT_TRUE(platform::WriteIniEdit(config, File("rtu_config.ini")));
    ASSERT_TRUE(platform::WriteIniEdit(inputs, File("orvalent.ini")));
    std::vector<uint32_t> virtuals;
    for (uint32_t a = 1; a <= 512; ++a) virtuals.push_back(a <= kCount ? 700 - a : a);
    MakeMapping(virtuals);
  }

  // The whole document of every RTU (mode 1) as UTF-8.
  static std::string Document() {
    Doc d(1 << 21);
    EXPECT_EQ(BuildRtuJson(d.doc, nullptr, 1, 0), 200);
    return d.Text();
  }
};

TEST_F(RtuDocumentFamiliesTest, FilesReadOnceGiveThePerRtuDocument) {
  RegisterStatusFormatters();
  RegisterSpeakerFamilies();
  for (int slot = 0; slot < static_cast<int>(StatusFormatterSlot::kCount); ++slot) {
    ASSERT_NE(RegisteredSourcedStatusFormatter(static_cast<StatusFormatterSlot>(slot)), nullptr) << slot;
  }
  // Twice: with the reported copies differing, then as the first document left them.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::string reported;
    ASSERT_TRUE(platform::ReadWholeFile(File("rtu1.dat"), reported));
    // Each formatter on its own reads.
    for (int slot = 0; slot < static_cast<int>(StatusFormatterSlot::kCount); ++slot) {
      const auto s = static_cast<StatusFormatterSlot>(slot);
      RegisterStatusFormatter(s, RegisteredStatusFormatter(s));
      ASSERT_EQ(RegisteredSourcedStatusFormatter(s), nullptr);
    }
    const std::string perRtu = Document();
    ASSERT_TRUE(platform::WriteFileAtomic(File("rtu1.dat"), reported));
    RegisterStatusFormatters();
    RegisterSpeakerFamilies();
    const std::string once = Document();
    EXPECT_EQ(once, perRtu);
    // The formatters' members are there, with the files' values.
    EXPECT_NE(once.find("\"name\":\"Site \xC3\xA9" "1\""), std::string::npos);
    EXPECT_NE(once.find("In 5-1"), std::string::npos);
    EXPECT_NE(once.find("Horn"), std::string::npos);
    EXPECT_NE(once.find("\"rtunumber\":\"699\""), std::string::npos);
  }
}

}  // namespace
