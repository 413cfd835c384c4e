/*
 * Checks the two per-RTU settings stores against real files in the data folder of a test station.
 * Most tests write keys through the store, run one operation and read the result back through the
 * fixture's helpers; where the bytes on disk matter, a test builds or reads the whole file itself.
 * Missing keys read as defaults, so the presence of a key is tested separately with a sentinel
 * default. The tests share the station's globals (DataFolder, RtuCount, u_strings,
 * ActiveSettings), which have to be set before the call that reads them. The rewrite tests also
 * count renames, to hold the bulk operations to one rewrite per file.
 */
#include "station/core/rtu_ini.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/rtu_record.h"
#include "station/core/test_station.h"
#include "station/core/ui_strings.h"
#include "tests/support/rename_watch.h"

namespace {

// Value helpers go through mode 0 and 1 of the store; the Has helpers tell a missing key from one
// that holds an empty value or its default.
class RtuIniTest : public StationTest {
 protected:
  // The base set-up comes first because the file goes into the station's data folder. The strings
  // must be loaded since the default of "Status" and the mode texts are taken from u_strings.
  void SetUp() override {
    StationTest::SetUp();
    LoadDefaultStrings();
    MakeFile("rtu.ini", "\xFF\xFE");  // created empty with a byte-order mark at start-up
  }

  // sizeBytes counts bytes, so 512 is the whole of the 256-unit buffer; a test may pass less to
  // see the cut, but never more.
  std::u16string Ini(uint32_t rtu, const char16_t* key, uint32_t sizeBytes = 512) {
    char16_t value[256];
    AccessRtuIni(0, rtu, key, value, sizeBytes);
    return value;
  }
  // The value is taken by copy because the store's parameter is a non-const pointer. The size
  // covers the terminator: "n" gives (1 + 1) * 2 = 4 bytes.
  void SetIni(uint32_t rtu, const char16_t* key, std::u16string value) {
    AccessRtuIni(1, rtu, key, value.data(), static_cast<uint32_t>((value.size() + 1) * 2));
  }
  // A missing key comes back as the store's default, so a "0" here does not show that the key
  // exists; HasConfig does.
  std::u16string Config(uint32_t rtu, const char16_t* key) {
    char16_t value[256];
    AccessRtuConfigIni(0, rtu, key, value, sizeof value);
    return value;
  }
  void SetConfig(uint32_t rtu, const char16_t* key, std::u16string value) {
    AccessRtuConfigIni(1, rtu, key, value.data(), static_cast<uint32_t>((value.size() + 1) * 2));
  }
  bool HasConfig(uint32_t rtu, const char16_t* key) {
    char16_t value[64];
    ReadConfigRaw(rtu, key, value);
    return std::u16string(value) != u"<none>";
  }
  // Goes round the store to give its own default. The 128 is in bytes, so value must hold 64
  // units, and the file is opened by its exact lower-case name, not by the store's search without
  // regard to case.
  void ReadConfigRaw(uint32_t rtu, const char16_t* key, char16_t* value) {
    char16_t section[16];
    platform::FormatWTo(section, sizeof section, u"RTU %03u", rtu);
    platform::GetIniString(section, key, u"<none>", value, 128, Path("rtu_config.ini"));
  }
  bool HasIni(uint32_t rtu, const char16_t* key) {
    char16_t value[64];
    ReadRtuIni(rtu, key, value, sizeof value, u"<none>");
    return std::u16string(value) != u"<none>";
  }
};

TEST_F(RtuIniTest, MissingKeysReadTheirDefaults) {
  struct Case {
    bool config;
    const char16_t* key;
    const char16_t* value;
  };
  // No section exists for RTU 7, so each row shows a default alone. Rows differing only in case
  // pin the exact comparison: "x_NQ4100IP_port" gives "0", while its lower-case twin falls to the
  // general "RTU 007 <key>" form.
  const Case cases[] = {
      {false, u"Name", u"RTU 007 Name"},
      {false, u"IPAddress3", u""},
      {false, u"Status", u"Standby"},
      {false, u"status", u"RTU 007 status"},  // defaults match the key exactly
      {true, u"CommunicationMode", u"0"},
      {true, u"amp2", u"0"},
      {true, u"firepanel", u"0"},
      {true, u"autoLatLong", u"1"},
      {true, u"voip_power", u"RTU 007 voip_power"},
      {true, u"x_NQ4100IP_port", u"0"},
      {true, u"x_nq4100ip_port", u"RTU 007 x_nq4100ip_port"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.config ? Config(7, c.key) : Ini(7, c.key), c.value) << platform::U16ToUtf8(c.key);
  }

  // copy writes six units and no terminator. Without the zero at index 6 the last letter of
  // "Standby" would remain and the text would read "Bereity".
  std::u16string(u"Bereit").copy(u_strings[454], 6);  // a language file's "Standby"
  u_strings[454][6] = 0;
  EXPECT_EQ(Ini(7, u"Status"), u"Bereit");
}

TEST_F(RtuIniTest, WritesStayUtf16InRtuIniAndCreateAnEightBitConfigFile) {
  SetIni(12, u"Name", u"Gare du Nord \u00E9\u20AC");
  SetConfig(12, u"CommunicationMode", u"2");
  EXPECT_EQ(Ini(12, u"Name"), u"Gare du Nord \u00E9\u20AC");
  EXPECT_EQ(Config(12, u"CommunicationMode"), u"2");
  EXPECT_EQ(Contents("rtu.ini").substr(0, 2), "\xFF\xFE");
  // Finding the header as adjacent bytes proves the 8-bit form: in UTF-16 a zero byte would stand
  // between the letters.
  const std::string config = Contents("rtu_config.ini");
  EXPECT_NE(config.find("[RTU 012]"), std::string::npos);
  EXPECT_NE(config.find("CommunicationMode=2"), std::string::npos);
}

TEST_F(RtuIniTest, ReadsEightBitFilesOfOlderInstallations) {
  // The file has no byte-order mark, so byte 0xE9 has to be widened to U+00E9 on reading.
  MakeFile("rtu_config.ini", "[RTU 003]\r\namp1=Caf\xE9\r\n");
  EXPECT_EQ(Config(3, u"amp1"), u"Caf\u00E9");
}

// The name is found without regard to case, and a file that comes, goes or is
// renamed after a read is seen at the next read, also in a folder unchanged
// for long before (where the answer of a read is kept).
TEST_F(RtuIniTest, ConfigFileSpelledInAnotherCaseIsFoundAsTheFolderChanges) {
  // Sets the folder's access and modification times one hour back, so that it looks long unchanged
  // and the store may keep the answer of its name search.
  const auto age = [] {
    timespec past[2];
    clock_gettime(CLOCK_REALTIME, &past[0]);
    past[0].tv_sec -= 3600;
    past[1] = past[0];
    ASSERT_EQ(utimensat(AT_FDCWD, DataFolder.c_str(), past, 0), 0);
  };
  age();
  EXPECT_EQ(Config(3, u"amp1"), u"0");
  // The second read can be answered from the remembered "no such file"; the file made next must
  // still be noticed, because adding an entry changes the folder's stamp.
  EXPECT_EQ(Config(3, u"amp1"), u"0");
  MakeFile("RTU_Config.INI", "[RTU 003]\r\namp1=7\r\n");
  EXPECT_EQ(Config(3, u"amp1"), u"7");
  age();
  EXPECT_EQ(Config(3, u"amp1"), u"7");
  // Only the spelling of the name changes here, so a remembered path would no longer open the
  // file.
  ASSERT_EQ(std::rename(Path("RTU_Config.INI").c_str(), Path("Rtu_Config.ini").c_str()), 0);
  EXPECT_EQ(Config(3, u"amp1"), u"7");
  age();
  ASSERT_EQ(std::remove(Path("Rtu_Config.ini").c_str()), 0);
  EXPECT_EQ(Config(3, u"amp1"), u"0");
  // With no file of any spelling left, the write creates one under the plain lower-case name.
  SetConfig(3, u"amp1", u"1");
  EXPECT_EQ(Contents("rtu_config.ini").find("amp1=1") != std::string::npos, true);
}

TEST_F(RtuIniTest, ReadsAreCutToHalfTheBufferSize) {
  SetIni(1, u"Address", std::u16string(300, u'a'));
  // Ten bytes are five units: four letters and the terminator. The odd 511 rounds down to 255
  // units, which leaves 254 letters.
  EXPECT_EQ(Ini(1, u"Address", 10), u"aaaa");
  EXPECT_EQ(Ini(1, u"Address", 511).size(), 254u);
}

TEST_F(RtuIniTest, ModesOtherThanOneReadAndConfigModeTwoDeletes) {
  char16_t value[32] = u"untouched";
  // Mode 2 deletes only in the rtu_config.ini store; here it is a read, so the buffer is filled
  // with the default and no key is created.
  AccessRtuIni(2, 4, u"Name", value, sizeof value);
  EXPECT_EQ(std::u16string(value), u"RTU 004 Name");
  EXPECT_FALSE(HasIni(4, u"Name"));

  SetConfig(4, u"amp1", u"3");
  char16_t kept[32] = u"untouched";
  AccessRtuConfigIni(2, 4, u"amp1", kept, sizeof kept);
  EXPECT_EQ(std::u16string(kept), u"untouched");
  EXPECT_FALSE(HasConfig(4, u"amp1"));
}

TEST_F(RtuIniTest, ModeText) {
  auto settings = std::make_unique<BaseRecord>();
  ActiveSettings = settings.get();
  // The running byte indexes this table directly in the cases below: 0 finds entry 0 and 199 the
  // last function. The displayed name drops the leading number and the "-3 Min" ending, leaving
  // "Wail".
  std::u16string_view(u"01 Wail-3 Min").copy(settings->functionNames[0], 13);
  std::u16string_view(u"Alert").copy(settings->functionNames[199], 5);
  settings->functionNames[5][0] = u'-';
  auto rec = std::make_unique<RtuRecord>();

  struct Case {
    const char16_t* communicationMode;  // null: key missing
    const char* unitType;
    uint8_t running;
    const char16_t* text;
    const char16_t* english;
  };
  // The modes "1" and "2" win over the unit type and the running function; "3" is treated like
  // "0". A BASE unit shows Standby even with running 0, which on another unit names a function.
  // The byte limits are 199 (still a function), 200 and 255 (Standby) and 254 (Quiet Test). "Out
  // of Service" against "Out Of Service" shows that the local text comes from u_strings and the
  // English one from a literal.
  const Case cases[] = {
      {u"1", "BASE-903", 0, u"Out of Service", u"Out Of Service"},
      {u"2", "DIV-800", 0, u"One Way", u"One way"},
      {nullptr, "BASE-903", 0, u"Standby", u"Standby"},
      {u"0", "DIV-800", 0, u"Wail", u"Wail"},
      {u"3", "DIV-800", 199, u"Alert", u"Alert"},
      {u"0", "DIV-800", 5, u"", u""},
      {u"0", "DIV-800", 7, u"", u""},
      {u"0", "DIV-800", 200, u"Standby", u"Standby"},
      {u"0", "DIV-800", 255, u"Standby", u"Standby"},
      {u"0", "DIV-800", 254, u"Quiet Test", u"Quiet Test"},
  };
  for (const Case& c : cases) {
    if (c.communicationMode != nullptr) {
      SetConfig(9, u"CommunicationMode", c.communicationMode);
    } else {
      // All cases share RTU 9, so the key left by the case before has to be deleted for the
      // default "0" to apply.
      AccessRtuConfigIni(2, 9, u"CommunicationMode", nullptr, 0);
    }
    // strncpy stops one byte short of the field, so clearing it first is what guarantees the
    // terminator.
    std::memset(rec->unitType, 0, sizeof rec->unitType);
    std::strncpy(rec->unitType, c.unitType, sizeof rec->unitType - 1);
    rec->runningFunction = c.running;
    char16_t text[64];
    char16_t english[64];
    GetRtuModeText(9, *rec, text, sizeof text, english);
    EXPECT_EQ(std::u16string(text), c.text) << int(c.running);
    EXPECT_EQ(std::u16string(english), c.english) << int(c.running);
  }
  char16_t small[4];
  // The record still holds the last case, running 254. Four bytes are two units, one letter and
  // the terminator, and the null english buffer is skipped.
  GetRtuModeText(9, *rec, small, 4, nullptr);  // Quiet Test cut to a 4-byte buffer
  EXPECT_EQ(std::u16string(small), u"Q");
}

TEST_F(RtuIniTest, PruneRemovesSectionsAboveTheRtuCountFromBothFiles) {
  // Both sides of the later limit of 40, and 512, the highest number the prune reaches.
  for (uint32_t n : {1u, 40u, 41u, 512u}) {
    SetIni(n, u"Name", u"n");
    SetConfig(n, u"amp1", u"1");
  }
  // With the count at 512 the loop over the higher numbers has nothing to do, so the prune returns
  // before it touches a file.
  RtuCount = 512;
  PruneUnusedRtuSections();
  EXPECT_TRUE(HasIni(512, u"Name"));
  RtuCount = 40;
  PruneUnusedRtuSections();
  for (uint32_t n : {1u, 40u}) {
    EXPECT_TRUE(HasIni(n, u"Name")) << n;
    EXPECT_TRUE(HasConfig(n, u"amp1")) << n;
  }
  for (uint32_t n : {41u, 512u}) {
    EXPECT_FALSE(HasIni(n, u"Name")) << n;
    EXPECT_FALSE(HasConfig(n, u"amp1")) << n;
  }
}

// Each file is rewritten once; what goes is each pruned section with every
// line under its header.
TEST_F(RtuIniTest, PruneRewritesEachFileOnce) {
  // Builds what both files hold for RTUs 1 .. last, once as the input and once as the expected
  // result. The lower-case "[rtu" headers check that sections match without regard to case. A
  // comment follows every 50th section: the one after RTU 100 belongs to a kept section and stays,
  // the one after 150 goes with its section.
  auto image = [](uint32_t last, std::u16string& ini, std::string& config) {
    ini = u"; RTU settings\r\n";
    std::u16string text;
    for (uint32_t n = 1; n <= last; ++n) {
      char16_t part[128];
      platform::FormatWTo(part, sizeof part, u"[RTU %03u]\r\nName=Siren %u\r\nCode01_Opcode01=05\r\n", n, n);
      ini += part;
      if (n % 50 == 0) ini += u"; a comment inside\r\n";
      platform::FormatWTo(part, sizeof part, u"[rtu %03u]\r\namp1=1\r\n", n);
      text += part;
    }
    config = platform::U16ToCp1252(text);
  };
  // Low byte first after the mark FF FE, that is UTF-16 little-endian.
  auto utf16File = [](std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return bytes;
  };
  std::u16string ini;
  std::string config;
  image(512, ini, config);
  MakeFile("rtu.ini", utf16File(ini));
  MakeFile("rtu_config.ini", config);
  EXPECT_EQ(Ini(512, u"Name"), u"Siren 512");  // both files parsed and cached before the prune
  EXPECT_EQ(Config(512, u"amp1"), u"1");

  // Created after the files are in place, so that only the renames of the prune are counted.
  testing_support::RenameWatch watch(data_.path());
  RtuCount = 100;
  PruneUnusedRtuSections();
  EXPECT_EQ(watch.Count("rtu.ini"), 1);
  EXPECT_EQ(watch.Count("rtu_config.ini"), 1);
  image(100, ini, config);
  EXPECT_EQ(Contents("rtu.ini"), utf16File(ini));
  EXPECT_EQ(Contents("rtu_config.ini"), config);
  // These reads follow cached parses of the old files, so they also show that a rewrite is not
  // hidden by the cache.
  EXPECT_EQ(Ini(100, u"Name"), u"Siren 100");
  EXPECT_EQ(Config(100, u"amp1"), u"1");
  EXPECT_FALSE(HasIni(101, u"Name"));
  EXPECT_FALSE(HasConfig(512, u"amp1"));

  PruneUnusedRtuSections();  // nothing left to remove: neither file is touched
  EXPECT_EQ(watch.Count("rtu.ini"), 1);
  EXPECT_EQ(watch.Count("rtu_config.ini"), 1);
}

TEST_F(RtuIniTest, CopyRtuSettings) {
  const uint32_t s = 2, d = 3;
  // Code 04 is left out on purpose: the copy of programs ends at this gap, so 05 must not arrive.
  for (const char16_t* code : {u"01", u"02", u"03", u"05"}) {
    std::u16string opcode = std::u16string(u"Code") + code + u"_Opcode01";
    std::u16string text = std::u16string(u"Code") + code + u"_String01";
    SetIni(s, opcode.c_str(), u"09");
    SetIni(s, text.c_str(), u"Fire-3");
  }
  SetIni(s, u"Code01_Opcode02", u"23");  // its String02 is missing: copied as an empty key
  SetIni(s, u"Code02_Priority", u"4");
  SetIni(s, u"input1", u"7");
  // An empty value counts as not set at the source, so the destination gets no such key at all.
  SetIni(s, u"input_polarity2", u"");
  SetIni(s, u"Name", u"source name");
  SetConfig(s, u"amp1", u"2");
  // autoLatLong is not among the copied options; the destination must go on reading its default
  // "1".
  SetConfig(s, u"autoLatLong", u"0");

  SetIni(d, u"Name", u"dest name");
  SetIni(d, u"IPAddress2", u"10.0.0.2:1");
  SetIni(d, u"Code09_Opcode01", u"01");
  SetIni(d, u"input3", u"5");
  // The source lacks this key. The copy only sets keys in rtu_config.ini and never clears the
  // section there, so the 8 survives, unlike input3 in rtu.ini.
  SetConfig(d, u"voip_power", u"8");

  CopyRtuSettings(s, d);

  EXPECT_EQ(Ini(d, u"Name"), u"dest name");
  EXPECT_EQ(Ini(d, u"IPAddress2"), u"10.0.0.2:1");
  EXPECT_TRUE(HasIni(d, u"Address"));  // kept keys come back, empty ones as empty keys
  EXPECT_EQ(Ini(d, u"Address"), u"");
  EXPECT_FALSE(HasIni(d, u"Code09_Opcode01"));
  EXPECT_FALSE(HasIni(d, u"input3"));
  EXPECT_EQ(Ini(d, u"input1"), u"7");
  EXPECT_FALSE(HasIni(d, u"input_polarity2"));
  for (const char16_t* code : {u"Code01", u"Code02", u"Code03"}) {
    EXPECT_EQ(Ini(d, (std::u16string(code) + u"_Opcode01").c_str()), u"09") << platform::U16ToUtf8(code);
    EXPECT_EQ(Ini(d, (std::u16string(code) + u"_String01").c_str()), u"Fire-3") << platform::U16ToUtf8(code);
  }
  EXPECT_EQ(Ini(d, u"Code01_Priority"), u"1");
  EXPECT_EQ(Ini(d, u"Code02_Priority"), u"4");
  EXPECT_EQ(Ini(d, u"Code01_Opcode02"), u"23");
  EXPECT_TRUE(HasIni(d, u"Code01_String02"));
  EXPECT_FALSE(HasIni(d, u"Code05_Opcode01"));  // code 4 has no program: the table ends there
  EXPECT_EQ(Config(d, u"amp1"), u"2");
  EXPECT_EQ(Config(d, u"voip_power"), u"8");
  EXPECT_EQ(Config(d, u"autoLatLong"), u"1");

  CopyRtuSettings(s, s);  // a copy onto itself changes nothing
  EXPECT_EQ(Ini(s, u"Code05_Opcode01"), u"09");
  EXPECT_EQ(Ini(s, u"Name"), u"source name");
}

// Many destinations in one call: each ends as a single copy leaves it, and
// each file is rewritten once for all of them.
TEST_F(RtuIniTest, CopyRtuSettingsToManyRewritesEachFileOnce) {
  const uint32_t s = 5;
  SetIni(s, u"Code01_Opcode01", u"09");
  SetIni(s, u"Code01_String01", u"Fire-3");
  SetIni(s, u"input2", u"4");
  SetConfig(s, u"voip_relay1", u"1");
  // The source 5 stands among the destinations, to show that it is skipped rather than cleared.
  // The site names below are built from one digit, so the numbers must stay under 10.
  const uint32_t dests[] = {1, 5, 7, 9};
  for (uint32_t d : dests) {
    if (d == s) continue;
    SetIni(d, u"Name", std::u16string(u"site ") + static_cast<char16_t>(u'0' + d));
    SetIni(d, u"Code03_Opcode01", u"02");
    SetConfig(d, u"amp2", u"3");
  }
  testing_support::RenameWatch watch(data_.path());
  CopyRtuSettingsTo(s, dests, 4);
  EXPECT_EQ(watch.Count("rtu.ini"), 1);
  EXPECT_EQ(watch.Count("rtu_config.ini"), 1);
  for (uint32_t d : {1u, 7u, 9u}) {
    EXPECT_EQ(Ini(d, u"Name"), std::u16string(u"site ") + static_cast<char16_t>(u'0' + d)) << d;
    EXPECT_EQ(Ini(d, u"Code01_String01"), u"Fire-3") << d;
    EXPECT_EQ(Ini(d, u"input2"), u"4") << d;
    EXPECT_FALSE(HasIni(d, u"Code03_Opcode01")) << d;
    EXPECT_EQ(Config(d, u"voip_relay1"), u"1") << d;
    EXPECT_EQ(Config(d, u"amp2"), u"3") << d;
  }
  EXPECT_EQ(Ini(s, u"Code01_Opcode01"), u"09");  // the source, listed too, is left alone
  EXPECT_TRUE(HasIni(s, u"input2"));
}

TEST_F(RtuIniTest, ConvertCommunicationModes) {
  RtuCount = 3;
  // RTU 1 has both old keys: "OneWay" is converted second and overwrites "1" with "2". For RTU 2
  // the "OneWay=0" is no match, so "1" stays. RTU 3 has neither, and the defaults read for them
  // are not "1", so its mode 3 is kept.
  MakeFile("rtu_config.ini",
           "[RTU 001]\r\nOutOfService=1\r\nOneWay=1\r\n"
           "[RTU 002]\r\nOutOfService=1\r\nOneWay=0\r\n"
           "[RTU 003]\r\nCommunicationMode=3\r\n");
  ConvertCommunicationModes();
  EXPECT_EQ(Config(1, u"CommunicationMode"), u"2");
  EXPECT_EQ(Config(2, u"CommunicationMode"), u"1");
  EXPECT_EQ(Config(3, u"CommunicationMode"), u"3");
  for (uint32_t n : {1u, 2u}) {
    EXPECT_FALSE(HasConfig(n, u"OutOfService")) << n;
    EXPECT_FALSE(HasConfig(n, u"OneWay")) << n;
  }
  const std::string once = Contents("rtu_config.ini");
  // A second run finds no old keys to convert or delete, so the file must stay the same byte for
  // byte.
  ConvertCommunicationModes();
  EXPECT_EQ(Contents("rtu_config.ini"), once);
}

}  // namespace
