#include "station/rtuconfig/rtu_staging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ini.h"
#include "platform/text.h"
#include "station/rtuconfig/rtuconfig_test_station.h"

namespace {

// UTF-16LE file bytes with the byte-order mark.
std::string Utf16File(std::u16string_view text) {
  std::string bytes("\xFF\xFE", 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// The items of a double-NUL list.
std::vector<std::u16string> Items(const char16_t* buf) {
  std::vector<std::u16string> items;
  for (const char16_t* at = buf; *at != 0; at += items.back().size() + 1) items.emplace_back(at);
  return items;
}

// Every "key=value" of a section as the profile functions list it.
std::vector<std::u16string> SectionList(const char16_t* section, const std::string& path) {
  char16_t buf[4096] = {};
  platform::GetIniSection(section, buf, sizeof buf, path);
  return Items(buf);
}

using List = std::vector<std::u16string>;

class RtuStagingTest : public RtuConfigStation {};

// The staged file reads exactly as the RTU's section of rtu.ini does: every
// header of that name however it is spelt, duplicates (the first wins),
// quotes, blanks and comments, and nothing of the other sections.
TEST_F(RtuStagingTest, StagedSectionReadsAsTheSectionOfRtuIni) {
  struct Case {
    const char* name;
    std::string file;
  };
  const std::u16string text =
      u"Stray=1\r\n[RTU 003]\r\nName=Three\r\n[rtu 004]\r\nName = \"Four \" \r\nCode01_Opcode01=05\r\n"
      u"; a comment\r\n[RTU 005]\r\nName=Five\r\nCode01_Opcode01=07\n  [ RTU 004 ]  \r\nCode01_Opcode01=09\r\n"
      u"City=Z\u00FCrich\r\n[RTU 0045]\r\nName=Other\r\n[RTU 004\r\nLost=1\r\n";
  std::string ansi;  // the same in Windows-1252
  for (char16_t c : text) ansi.push_back(static_cast<char>(c));
  const Case cases[] = {{"UTF-16", Utf16File(text)}, {"8-bit", ansi}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFile("rtu.ini", c.file);
    ASSERT_TRUE(StageRtuSection(4));
    const std::string staged = Contents("rtu_temp.ini");
    ASSERT_GE(staged.size(), 2u);
    EXPECT_EQ(staged.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(SectionList(u"RTU 004", RtuStagingPath()), SectionList(u"RTU 004", RtuIniPath()));
    EXPECT_EQ(SectionList(u"RTU 004", RtuStagingPath()),
              (List{u"Name=\"Four \"", u"Code01_Opcode01=05", u"City=Z\u00FCrich"}));
    char16_t names[256] = {};
    platform::GetIniSectionNames(names, sizeof names, RtuStagingPath());
    EXPECT_EQ(Items(names), List{u"rtu 004"});
  }
}

// A staged section finds a key however it is spelt; of two spellings given,
// the last holds the value; a key set or deleted reads so at once.
TEST_F(RtuStagingTest, StagedSectionFindsKeysWithoutRegardToCase) {
  StagedSection s;
  s.Assign(u"RTU 004", {{u"Name", u"One"}, {u"Code01_Opcode01", u"05"}, {u"NAME", u"Two"}, {u"City", u""},
                        {u"Code01_String01", u"A-b"}});
  s.Set(u"code01_STRING01", u"C-d");
  s.Set(u"Code02_Opcode01", u"07");
  s.Delete(u"CITY");
  s.Delete(u"Absent");
  struct Case {
    const char16_t* key;
    const char16_t* value;
  };
  const Case cases[] = {{u"name", u"Two"},        {u"Name", u"Two"},  {u"code01_OPCODE01", u"05"},
                        {u"Code01_String01", u"C-d"}, {u"CODE02_OPCODE01", u"07"}, {u"City", u""},
                        {u"Code01_Opcode02", u""},  {u"", u""},        {u"Nam", u""}};
  for (const Case& c : cases) EXPECT_EQ(s.Get(c.key), c.value) << platform::U16ToUtf8(c.key);
}

TEST_F(RtuStagingTest, RtuWithoutSectionOrWithoutRtuIniStagesAnEmptyUtf16File) {
  MakeFile("rtu.ini", Utf16File(u"[RTU 001]\r\nName=One\r\n"));
  ASSERT_TRUE(StageRtuSection(4));
  EXPECT_EQ(Contents("rtu_temp.ini"), std::string("\xFF\xFE", 2));
  platform::DeleteFile(RtuIniPath());
  ASSERT_TRUE(StageRtuSection(1));
  EXPECT_EQ(Contents("rtu_temp.ini"), std::string("\xFF\xFE", 2));
}

// A staged section saved back replaces only that section; the others keep
// what another writer put there after the staging.
TEST_F(RtuStagingTest, SaveReplacesOnlyTheStagedSection) {
  MakeFile("rtu.ini", Utf16File(u"[RTU 001]\r\nName=One\r\n[RTU 002]\r\nName=Two\r\nOld=1\r\n"));
  ASSERT_TRUE(StageRtuSection(2));
  ASSERT_TRUE(platform::WriteIniString(u"RTU 001", u"Name", u"Changed", RtuIniPath()));
  platform::IniEdit edit;
  edit.Set(u"RTU 002", u"Name", u"Second");
  edit.DeleteKey(u"RTU 002", u"Old");
  ASSERT_TRUE(WriteStagingEdit(edit, RtuStagingPath()));
  ASSERT_TRUE(SaveStagedRtuSection(2));
  EXPECT_EQ(SectionList(u"RTU 001", RtuIniPath()), List{u"Name=Changed"});
  EXPECT_EQ(SectionList(u"RTU 002", RtuIniPath()), List{u"Name=Second"});
  EXPECT_LT(platform::FileSize(RtuStagingPath()), 0);
}

}  // namespace
