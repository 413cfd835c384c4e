#include "platform/ini.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "tests/support/rename_watch.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::Cp1252ToU16;
using platform::GetIniInt;
using platform::GetIniSection;
using platform::GetIniSectionNames;
using platform::GetIniString;
using platform::IniEdit;
using platform::WriteIniEdit;
using platform::WriteIniString;
using testing_support::RenameWatch;
using testing_support::TempFolder;

void WriteRaw(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A UTF-16LE file image with its byte-order mark.
std::string Utf16File(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

void SetMtime(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string Read8(const char* section, const char* key, const char* def, platform::IniPath path) {
  char buf[128];
  uint32_t n = GetIniString(section, key, def, buf, sizeof buf, path);
  EXPECT_EQ(n, std::char_traits<char>::length(buf));
  return std::string(buf, n);
}

std::u16string Read16(const char16_t* section, const char16_t* key, const char16_t* def,
                      platform::IniPath path) {
  char16_t buf[128];
  uint32_t n = GetIniString(section, key, def, buf, sizeof buf, path);
  EXPECT_EQ(n, std::char_traits<char16_t>::length(buf));
  return std::u16string(buf, n);
}

TEST(Ini, ReadSemanticsThroughBothApisAndBothEncodings) {
  const std::string text =
      "; station settings\r\n"
      "before=any section\r\n"
      "[Main]\r\n"
      "Plain=hello\r\n"
      "  Spaced  =   padded value   \r\n"
      "Empty=\r\n"
      "Quoted=\"  in quotes  \"\r\n"
      "Single='x'\r\n"
      "Half=\"open\r\n"
      "Eq=a=b\r\n"
      "Dup=first\r\n"
      "Dup=second\r\n"
      "[other]\r\n"
      "Plain=other\r\n"
      "[MAIN]\r\n"
      "Late=from a second header\r\n";
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    const char* want;
  };
  const Case cases[] = {
      {"Main", "Plain", "d", "hello"},
      {"mAIN", "PLAIN", "d", "hello"},          // sections and keys ignore case
      {" Main ", " Plain ", "d", "hello"},      // so do blanks around the names
      {"Main", "Spaced", "d", "padded value"},  // key and value trimmed
      {"Main", "Empty", "d", ""},               // present but empty: no default
      {"Main", "Quoted", "d", "  in quotes  "},
      {"Main", "Single", "d", "x"},
      {"Main", "Half", "d", "\"open"},          // one quote alone stays
      {"Main", "Eq", "d", "a=b"},
      {"Main", "Dup", "d", "first"},            // the first occurrence wins
      {"Main", "Late", "d", "from a second header"},
      {"other", "Plain", "d", "other"},
      {"Main", "Missing", "dflt", "dflt"},
      {"Main", "Missing", "dflt  ", "dflt"},    // trailing blanks of a default dropped
      {"Main", "Missing", nullptr, ""},
      {"Nowhere", "Plain", "d", "d"},
      {"", "before", "d", "d"},                 // keys before the first section are unreachable
  };
  TempFolder dir;
  const std::string ansi = dir.File("ansi.ini");
  const std::string wide = dir.File("wide.ini");
  WriteRaw(ansi, text);
  WriteRaw(wide, Utf16File(Cp1252ToU16(text)));
  for (const std::string& path : {ansi, wide}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(path + " [" + c.section + "] " + c.key);
      EXPECT_EQ(Read8(c.section, c.key, c.def, path), c.want);
      const std::u16string def16 = c.def != nullptr ? Cp1252ToU16(c.def) : u"";
      EXPECT_EQ(Read16(Cp1252ToU16(c.section).c_str(), Cp1252ToU16(c.key).c_str(),
                       c.def != nullptr ? def16.c_str() : nullptr, path),
                Cp1252ToU16(c.want));
    }
    EXPECT_EQ(platform::IniString("main", "spaced", "d", path), "padded value");
    EXPECT_EQ(platform::IniStringU16(u"main", u"none", u"d ", path), u"d ");
  }
}

// Within a read scope a file is looked at once: a change made by another
// writer (or another thread's write) shows after the scope, this thread's own
// write at once; a thread without a scope always sees the file as it is.
TEST(Ini, AReadScopeLooksAtEachFileOnce) {
  TempFolder dir;
  const std::string path = dir.File("varnett.ini");
  const std::string missing = dir.File("none.ini");
  WriteRaw(path, "[system]\nforward_incoming=1\n");
  {
    const platform::IniReadScope scope;
    EXPECT_EQ(Read8("system", "forward_incoming", "", path), "1");
    EXPECT_EQ(platform::IniString("a", "b", "none", missing), "none");
    WriteRaw(path, "[system]\nforward_incoming=0\n");
    WriteRaw(missing, "[a]\nb=c\n");
    EXPECT_EQ(Read8("system", "forward_incoming", "", path), "1");
    EXPECT_EQ(platform::IniString("a", "b", "none", missing), "none");
    std::string other;
    std::thread([&] { other = Read8("system", "forward_incoming", "", path); }).join();
    EXPECT_EQ(other, "0");
    {
      const platform::IniReadScope inner;
      EXPECT_EQ(Read8("system", "forward_incoming", "", path), "1");
    }
    EXPECT_EQ(Read8("system", "forward_incoming", "", path), "1");  // the outer scope still holds
    ASSERT_TRUE(WriteIniString("system", "utc", "true", path));
    EXPECT_EQ(Read8("system", "forward_incoming", "", path), "0");  // the write read the file as it is
    EXPECT_EQ(Read8("system", "utc", "", path), "true");
  }
  EXPECT_EQ(platform::IniString("a", "b", "none", missing), "c");
  EXPECT_EQ(Read8("system", "forward_incoming", "", path), "0");
}

// A read of a folder's file by name gives what a read of the path
// ResolveDataPath gives, whatever spelling, kind or absence the entry has.
TEST(Ini, AFolderFileReadsAsItsResolvedPath) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, content ("" with a link: its target)
    const char* link;                                         // a symlink of this name, or nullptr
    const char* linkTo;
    const char* folder;  // a folder of this name, or nullptr
    const char* name;    // the name read
    const char* value;   // [a] b as it reads
  };
  const Case cases[] = {
      {"own spelling", {{"set.ini", "[a]\nb=own\n"}, {"SET.INI", "[a]\nb=upper\n"}}, nullptr, nullptr, nullptr,
       "set.ini", "own"},
      {"another spelling", {{"Set.Ini", "[a]\nb=mixed\n"}, {"SET.INI", "[a]\nb=upper\n"}}, nullptr, nullptr, nullptr,
       "set.ini", "upper"},
      {"none", {{"other.ini", "[a]\nb=x\n"}}, nullptr, nullptr, nullptr, "set.ini", "def"},
      {"a link to a file", {{"target.ini", "[a]\nb=linked\n"}}, "set.ini", "target.ini", nullptr, "set.ini", "linked"},
      {"a dangling link", {{"SET.INI", "[a]\nb=upper\n"}}, "set.ini", "gone.ini", nullptr, "set.ini", "def"},
      {"a folder", {{"SET.INI", "[a]\nb=upper\n"}}, nullptr, nullptr, "set.ini", "set.ini", "def"},
      {"not a plain name", {{"set.ini", "[a]\nb=own\n"}}, nullptr, nullptr, "sub", "sub/../set.ini", "own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    for (const auto& [name, content] : c.files) WriteRaw(dir.File(name), content);
    if (c.link != nullptr) ASSERT_EQ(symlink(c.linkTo, dir.File(c.link).c_str()), 0);
    if (c.folder != nullptr) std::filesystem::create_directory(dir.File(c.folder));
    const std::string resolved = platform::ResolveDataPath(dir.path(), c.name);
    for (int pass = 0; pass < 2; ++pass) {  // the parse as read, then from the cache
      char got[64], want[64];
      EXPECT_EQ(GetIniString("a", "b", "def", got, sizeof got, dir.path(), c.name),
                GetIniString("a", "b", "def", want, sizeof want, resolved));
      EXPECT_STREQ(got, c.value);
      EXPECT_STREQ(got, want);
      char16_t got16[64], want16[64];
      EXPECT_EQ(GetIniString(u"A", u"B", u"def", got16, sizeof got16, dir.path(), c.name),
                GetIniString(u"A", u"B", u"def", want16, sizeof want16, resolved));
      EXPECT_EQ(std::u16string(got16), std::u16string(want16));
      EXPECT_EQ(GetIniString("a", "missing", nullptr, got, sizeof got, dir.path(), c.name), 0u);
      // The lists and a read without a buffer, as for the path.
      std::fill(std::begin(got), std::end(got), 'x');
      std::fill(std::begin(want), std::end(want), 'x');
      EXPECT_EQ(GetIniString(nullptr, nullptr, nullptr, got, sizeof got, dir.path(), c.name),
                GetIniString(nullptr, nullptr, nullptr, want, sizeof want, resolved));
      EXPECT_EQ(std::string(got, sizeof got), std::string(want, sizeof want));
      EXPECT_EQ(GetIniString(u"a", nullptr, nullptr, got16, sizeof got16, dir.path(), c.name),
                GetIniString(u"a", nullptr, nullptr, want16, sizeof want16, resolved));
      EXPECT_EQ(std::u16string(got16, 3), std::u16string(want16, 3));
      EXPECT_EQ(GetIniString("a", "b", "def", nullptr, 0, dir.path(), c.name), 0u);
    }
  }
  // Within a read scope, the file as the scope first found it.
  TempFolder dir;
  WriteRaw(dir.File("set.ini"), "[a]\nb=first\n");
  const platform::IniReadScope scope;
  char got[64];
  GetIniString("a", "b", "", got, sizeof got, dir.path(), "set.ini");
  EXPECT_STREQ(got, "first");
  WriteRaw(dir.File("set.ini"), "[a]\nb=second\n");
  GetIniString("a", "b", "", got, sizeof got, dir.path(), "set.ini");
  EXPECT_STREQ(got, "first");
}

TEST(Ini, CodePageCrossing) {
  TempFolder dir;
  const std::string ansi = dir.File("ansi.ini");
  const std::string wide = dir.File("wide.ini");
  WriteRaw(ansi, "[s]\r\nk=caf\xE9 \x80\r\n");
  WriteRaw(wide, Utf16File(u"[s]\r\nk=caf\u00E9 \u20AC \u0141\r\n"));
  EXPECT_EQ(Read16(u"s", u"k", nullptr, ansi), u"caf\u00E9 \u20AC");
  EXPECT_EQ(Read8("s", "k", nullptr, wide), "caf\xE9 \x80 ?");  // L-stroke is not in Windows-1252
}

TEST(Ini, IntegersAsWindowsReadsThem) {
  TempFolder dir;
  const std::string path = dir.File("n.ini");
  WriteRaw(path,
           "[n]\r\ndec=42\r\nneg=-17\r\nplus=+5\r\nhex=0x1F\r\ntrail=12abc\r\nword=abc\r\n"
           "blanks=   7  \r\nquoted=\"9\"\r\nempty=\r\nbig=4294967295\r\n");
  struct Case {
    const char* key;
    int want;
  };
  const Case cases[] = {{"dec", 42},  {"neg", -17},  {"plus", 5},  {"hex", 31},    {"trail", 12}, {"word", 0},
                        {"blanks", 7}, {"quoted", 9}, {"empty", 99}, {"absent", 99}, {"big", -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetIniInt("n", c.key, 99, path), c.want) << c.key;
    EXPECT_EQ(GetIniInt(u"n", Cp1252ToU16(c.key).c_str(), 99, path), c.want) << c.key;
  }
  EXPECT_EQ(GetIniInt("n", "dec", 99, dir.File("missing.ini")), 99);
}

TEST(Ini, ValueCutToBufferSizeInBytes) {
  TempFolder dir;
  const std::string path = dir.File("cut.ini");
  WriteRaw(path, "[s]\r\nk=abcdefghij\r\n");
  char16_t wide[8];
  std::fill(std::begin(wide), std::end(wide), u'#');
  EXPECT_EQ(GetIniString(u"s", u"k", nullptr, wide, 10, path), 4u);  // 10 bytes hold 4 units and NUL
  EXPECT_EQ(std::u16string(wide), u"abcd");
  EXPECT_EQ(wide[5], u'#');
  EXPECT_EQ(GetIniString(u"s", u"k", nullptr, wide, 11, path), 4u);
  char narrow[8];
  std::fill(std::begin(narrow), std::end(narrow), '#');
  EXPECT_EQ(GetIniString("s", "k", nullptr, narrow, 5, path), 4u);
  EXPECT_EQ(std::string(narrow), "abcd");
  EXPECT_EQ(narrow[5], '#');
  EXPECT_EQ(GetIniString("s", "k", nullptr, narrow, 1, path), 0u);
  EXPECT_EQ(narrow[0], '\0');
  narrow[0] = '#';
  EXPECT_EQ(GetIniString("s", "k", nullptr, narrow, 0, path), 0u);
  EXPECT_EQ(narrow[0], '#');
}

TEST(Ini, DoubleNulLists) {
  TempFolder dir;
  const std::string path = dir.File("lists.ini");
  WriteRaw(path, "[A]\r\nk1=v1\r\nK2 = v2\r\n[b]\r\n; only a comment\r\n[a]\r\nk3=v3\r\nk1=dup\r\n");
  char buf[64];
  EXPECT_EQ(GetIniString("A", nullptr, nullptr, buf, sizeof buf, path), 9u);
  EXPECT_EQ(std::string(buf, 10), std::string("k1\0K2\0k3\0\0", 10));
  EXPECT_EQ(GetIniSectionNames(buf, sizeof buf, path), 4u);
  EXPECT_EQ(std::string(buf, 5), std::string("A\0b\0\0", 5));
  EXPECT_EQ(GetIniString(nullptr, nullptr, nullptr, buf, sizeof buf, path), 4u);
  EXPECT_EQ(GetIniSection("a", buf, sizeof buf, path), 18u);
  EXPECT_EQ(std::string(buf, 19), std::string("k1=v1\0K2=v2\0k3=v3\0\0", 19));

  // A list that does not fit: the last string cut, two NULs, capacity - 2.
  EXPECT_EQ(GetIniString("A", nullptr, nullptr, buf, 6, path), 4u);
  EXPECT_EQ(std::string(buf, 6), std::string("k1\0K\0\0", 6));
  char16_t wide[16];
  EXPECT_EQ(GetIniString(u"A", nullptr, nullptr, wide, 12, path), 4u);  // 12 bytes = 6 units
  EXPECT_EQ(std::u16string(wide, 6), std::u16string(u"k1\0K\0\0", 6));
  EXPECT_EQ(GetIniSectionNames(wide, sizeof wide, path), 4u);
  EXPECT_EQ(std::u16string(wide, 5), std::u16string(u"A\0b\0\0", 5));

  // No keys: an empty list, or the default when one is given (as Windows does).
  EXPECT_EQ(GetIniString("b", nullptr, nullptr, buf, sizeof buf, path), 0u);
  EXPECT_EQ(std::string(buf, 2), std::string("\0\0", 2));
  EXPECT_EQ(GetIniString("none", nullptr, "dflt", buf, sizeof buf, path), 4u);
  EXPECT_EQ(std::string(buf, 6), std::string("dflt\0\0", 6));
  EXPECT_EQ(GetIniSection("none", buf, sizeof buf, path), 0u);
  EXPECT_EQ(std::string(buf, 2), std::string("\0\0", 2));
  EXPECT_EQ(GetIniSectionNames(buf, sizeof buf, dir.File("missing.ini")), 0u);
  EXPECT_EQ(std::string(buf, 2), std::string("\0\0", 2));
}

TEST(Ini, MalformedLinesAreSkippedAndKept) {
  TempFolder dir;
  const std::string path = dir.File("bad.ini");
  const std::string text =
      "[good]\na=1\nthis line has no equals sign\n[broken\nb=2\n=novalue\n\x01\x02 garbage\n[next]\nc=3";
  WriteRaw(path, text);  // LF line ends, no final line end
  EXPECT_EQ(Read8("good", "a", "d", path), "1");
  EXPECT_EQ(Read8("good", "b", "d", path), "2");  // the broken header starts no section
  EXPECT_EQ(Read8("good", "this line has no equals sign", "d", path), "d");
  EXPECT_EQ(Read8("next", "c", "d", path), "3");
  char names[64];
  EXPECT_EQ(GetIniSectionNames(names, sizeof names, path), 10u);
  EXPECT_EQ(std::string(names, 11), std::string("good\0next\0\0", 11));

  ASSERT_TRUE(WriteIniString("next", "d", "4", path));
  EXPECT_EQ(ReadRaw(path),
            "[good]\r\na=1\r\nthis line has no equals sign\r\n[broken\r\nb=2\r\n=novalue\r\n\x01\x02 garbage\r\n"
            "[next]\r\nc=3\r\nd=4\r\n");
}

TEST(Ini, WritesPlaceKeysAndSectionsAndKeepComments) {
  TempFolder dir;
  const std::string path = dir.File("varnett.ini");
  WriteRaw(path, "; top comment\r\n[system]\r\nA=1\r\n; about logging\r\n\r\n[logging]\r\nlocation=x\r\n");
  ASSERT_TRUE(WriteIniString("SYSTEM", "B", "2", path));
  ASSERT_TRUE(WriteIniString(u"tts", u"voice", u"Caf\u00E9 \u0141", path));  // into an 8-bit file
  ASSERT_TRUE(WriteIniString("system", "a", "3", path));                      // replaced in place, spelling kept
  EXPECT_EQ(ReadRaw(path),
            "; top comment\r\n[system]\r\nA=3\r\nB=2\r\n; about logging\r\n\r\n[logging]\r\nlocation=x\r\n"
            "[tts]\r\nvoice=Caf\xE9 ?\r\n");
  EXPECT_EQ(Read8("system", "A", "d", path), "3");

  const ino_t before = Inode(path);
  ASSERT_TRUE(WriteIniString("system", "A", "3", path));  // no change: the file is left alone
  EXPECT_EQ(Inode(path), before);
}

TEST(Ini, MissingFileIsCreatedAsEightBitText) {
  TempFolder dir;
  const std::string path = dir.File("rtu_config.ini");
  ASSERT_TRUE(WriteIniString(u"RTU 007", nullptr, nullptr, path));   // deleting creates nothing
  ASSERT_TRUE(WriteIniString(u"RTU 007", u"amp1", nullptr, path));
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_TRUE(WriteIniString(u"RTU 007", u"Name", u"Caf\u00E9", path));
  EXPECT_EQ(ReadRaw(path), "[RTU 007]\r\nName=Caf\xE9\r\n");
}

TEST(Ini, Utf16FileStaysUtf16WithItsMark) {
  TempFolder dir;
  const std::string path = dir.File("rtu.ini");
  WriteRaw(path, "\xFF\xFE");
  ASSERT_TRUE(WriteIniString(u"RTU 007", u"Name", u"Sir\u00E8ne \u0141", path));
  ASSERT_TRUE(WriteIniString("RTU 007", "Address", "Main St \xE9", path));
  ASSERT_TRUE(WriteIniString("RTU 008", "Name", "", path));
  EXPECT_EQ(ReadRaw(path),
            Utf16File(u"[RTU 007]\r\nName=Sir\u00E8ne \u0141\r\nAddress=Main St \u00E9\r\n[RTU 008]\r\nName=\r\n"));
  EXPECT_EQ(Read8("rtu 007", "name", nullptr, path), "Sir\xE8ne ?");
  EXPECT_EQ(Read16(u"RTU 008", u"Name", u"RTU 008 Name", path), u"");
}

TEST(Ini, DeleteKeyAndSection) {
  TempFolder dir;
  const std::string path = dir.File("del.ini");
  WriteRaw(path,
           "[RTU 001]\r\nName=one\r\nCode01_Opcode01=05\r\n; note\r\n[RTU 002]\r\nName=two\r\n"
           "[rtu 001]\r\nname=again\r\nx=1\r\n");
  ASSERT_TRUE(WriteIniString("RTU 001", "NAME", nullptr, path));  // every occurrence goes
  EXPECT_EQ(Read8("RTU 001", "Name", "gone", path), "gone");
  EXPECT_EQ(Read8("RTU 001", "Code01_Opcode01", "", path), "05");
  EXPECT_EQ(ReadRaw(path),
            "[RTU 001]\r\nCode01_Opcode01=05\r\n; note\r\n[RTU 002]\r\nName=two\r\n[rtu 001]\r\nx=1\r\n");

  ASSERT_TRUE(WriteIniString(u"rtu 001", nullptr, nullptr, path));  // both headers and their lines
  EXPECT_EQ(ReadRaw(path), "[RTU 002]\r\nName=two\r\n");
  EXPECT_EQ(Read8("RTU 001", "x", "gone", path), "gone");

  const ino_t before = Inode(path);
  ASSERT_TRUE(WriteIniString("RTU 009", nullptr, nullptr, path));  // nothing to delete
  ASSERT_TRUE(WriteIniString("RTU 002", "Address", nullptr, path));
  EXPECT_EQ(Inode(path), before);
}

TEST(Ini, RefusedWritesChangeNothing) {
  TempFolder dir;
  const std::string path = dir.File("r.ini");
  WriteRaw(path, "[s]\r\nk=v\r\n");
  EXPECT_FALSE(WriteIniString("s", "Name", "x\r\n[s]\r\nk=evil", path));  // would add lines of its own
  EXPECT_FALSE(WriteIniString(u"s\n", u"k", u"v", path));
  EXPECT_FALSE(WriteIniString("s", "a=b", "v", path));
  EXPECT_FALSE(WriteIniString("s", "[x", "v", path));
  EXPECT_FALSE(WriteIniString("s", " ", "v", path));
  EXPECT_FALSE(WriteIniString(static_cast<const char*>(nullptr), "k", "v", path));
  EXPECT_EQ(ReadRaw(path), "[s]\r\nk=v\r\n");

  EXPECT_FALSE(WriteIniString("s", "k", "v", dir.File("no/such/folder.ini")));
  EXPECT_FALSE(WriteIniString("s", "k", "v", dir.path()));  // a folder is no file
  EXPECT_EQ(Read8("s", "k", "d", dir.path()), "d");
  EXPECT_EQ(Read8("s", "k", "d", static_cast<const char*>(nullptr)), "d");
}

TEST(Ini, UnitsHoldingALineBreakOrEqualsByteAreNoLineBreakNorEquals) {
  // The checks look for whole units: a unit with 0D, 0A or 3D in one byte
  // (U+0A0D, U+0D0A, U+0D00, U+3D00) is a character like another.
  TempFolder dir;
  const std::string path = dir.File("u.ini");
  WriteRaw(path, "\xFF\xFE");
  const std::u16string odd = u"a\u0A0D\u0D0A\u0D00\u0A00\u3D00b";
  ASSERT_TRUE(WriteIniString(u"s", odd.c_str(), odd.c_str(), path));
  ASSERT_TRUE(WriteIniString(odd.c_str(), u"k", u"v", path));
  EXPECT_EQ(ReadRaw(path), Utf16File(u"[s]\r\n" + odd + u"=" + odd + u"\r\n[" + odd + u"]\r\nk=v\r\n"));
  EXPECT_EQ(Read16(u"s", odd.c_str(), u"", path), odd);
  for (const char16_t* refused : {u"x\ry", u"x\ny", u"x=y"}) {
    EXPECT_FALSE(WriteIniString(u"s", refused, u"v", path));
  }
  EXPECT_FALSE(WriteIniString(u"s", u"k", u"v\n", path));
  EXPECT_FALSE(WriteIniString(u"s\rt", u"k", u"v", path));
  EXPECT_TRUE(WriteIniString(u"s", u"k", u"a=b", path));  // '=' in a value is part of it
  EXPECT_EQ(Read16(u"s", u"k", u"", path), u"a=b");
}

TEST(Ini, CacheSeesAnotherWriterOfTheSameSize) {
  TempFolder dir;
  const std::string path = dir.File("c.ini");
  WriteRaw(path, "[s]\r\nk=aaaa\r\n");
  SetMtime(path, 1'000'000'000);  // long before the read: the cached parse is trusted
  EXPECT_EQ(Read8("s", "k", "", path), "aaaa");
  EXPECT_EQ(Read8("s", "k", "", path), "aaaa");

  WriteRaw(path, "[s]\r\nk=bbbb\r\n");  // in place: same inode, same size
  SetMtime(path, 1'000'000'001);
  EXPECT_EQ(Read8("s", "k", "", path), "bbbb");
  EXPECT_EQ(Read16(u"s", u"k", u"", path), u"bbbb");

  WriteRaw(path, "[s]\r\nk=cccc\r\n");  // even with the modification time put back
  SetMtime(path, 1'000'000'001);
  EXPECT_EQ(Read8("s", "k", "", path), "cccc");

}

TEST(Ini, ConcurrentWritersLoseNoKeyAndReadersSeeWholeFiles) {
  TempFolder dir;
  const std::string path = dir.File("rtu.ini");
  WriteRaw(path, Utf16File(u"[fixed]\r\nsentinel=1\r\n"));
  constexpr int kThreads = 4;
  constexpr int kKeys = 10;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      if (Read16(u"fixed", u"sentinel", u"missing", path) != u"1") ++torn;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int k = 0; k < kKeys; ++k) {
        const std::string key = "t" + std::to_string(t) + "_k" + std::to_string(k);
        EXPECT_TRUE(WriteIniString("shared", key.c_str(), std::to_string(k).c_str(), path));
        const std::string own = "thread " + std::to_string(t);
        EXPECT_TRUE(WriteIniString(own.c_str(), key.c_str(), "x", path));
      }
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeys; ++k) {
      const std::string key = "t" + std::to_string(t) + "_k" + std::to_string(k);
      EXPECT_EQ(Read8("shared", key.c_str(), "lost", path), std::to_string(k));
      EXPECT_EQ(Read8(("thread " + std::to_string(t)).c_str(), key.c_str(), "lost", path), "x");
    }
  }
  EXPECT_EQ(ReadRaw(path).substr(0, 2), "\xFF\xFE");
  std::error_code ec;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path(), ec)) files += entry.exists() ? 1 : 0;
  EXPECT_EQ(files, 1);  // no temporary file left behind
}

// A section's key index is built at the first lookup in it: threads that
// look up the same sections of one cached file at once all get the values.
TEST(Ini, ReadersOfOneCachedFileAtOnceAllFindTheirKeys) {
  TempFolder dir;
  const std::string path = dir.File("rtu.ini");
  std::u16string text;
  for (int n = 0; n < 64; ++n) {
    text += u"[RTU " + Cp1252ToU16(std::to_string(n)) + u"]\r\n";
    for (int k = 0; k < 20; ++k) text += u"k" + Cp1252ToU16(std::to_string(k)) + u"=" + Cp1252ToU16(std::to_string(n * k)) + u"\r\n";
  }
  WriteRaw(path, Utf16File(text));
  SetMtime(path, 1'000'000'000);  // trusted by the cache at once
  EXPECT_EQ(Read8("RTU 0", "k0", "", path), "0");
  std::atomic<int> wrong{0}, ready{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      ++ready;
      while (ready.load() < 4) std::this_thread::yield();  // all start together
      for (int n = 63; n >= 0; --n) {
        for (int k = 19; k >= 0; --k) {
          const std::string section = "RTU " + std::to_string(n), key = "K" + std::to_string(k);
          if (Read8(section.c_str(), key.c_str(), "missing", path) != std::to_string(n * k)) ++wrong;
        }
      }
    });
  }
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
}

// One change of an edit, and the same change made with WriteIniString.
struct Change {
  enum Kind { kSet, kDeleteKey, kDeleteSection } kind;
  std::u16string section, key, value;
};

void AddTo(IniEdit& edit, const Change& c) {
  if (c.kind == Change::kSet) edit.Set(c.section, c.key, c.value);
  if (c.kind == Change::kDeleteKey) edit.DeleteKey(c.section, c.key);
  if (c.kind == Change::kDeleteSection) edit.DeleteSection(c.section);
}

bool WriteSingly(const Change& c, const std::string& path) {
  return WriteIniString(c.section.c_str(), c.kind == Change::kDeleteSection ? nullptr : c.key.c_str(),
                        c.kind == Change::kSet ? c.value.c_str() : nullptr, path);
}

Change Set(std::u16string s, std::u16string k, std::u16string v) { return {Change::kSet, s, k, v}; }
Change DeleteKey(std::u16string s, std::u16string k) { return {Change::kDeleteKey, s, k, {}}; }
Change DeleteSection(std::u16string s) { return {Change::kDeleteSection, s, {}, {}}; }

// Everything a read finds in a file: each section's name, its key=value
// list, its key names and each key's value.
std::u16string Listing(const std::string& path) {
  std::vector<char16_t> names(1 << 14), list(1 << 14);
  GetIniSectionNames(names.data(), static_cast<uint32_t>(names.size() * 2), path);
  std::u16string out;
  for (const char16_t* section = names.data(); *section != 0; section += std::char_traits<char16_t>::length(section) + 1) {
    out += u"[" + std::u16string(section) + u"]";
    GetIniSection(section, list.data(), static_cast<uint32_t>(list.size() * 2), path);
    for (const char16_t* item = list.data(); *item != 0; item += std::char_traits<char16_t>::length(item) + 1) {
      out += u" " + std::u16string(item);
    }
    GetIniString(section, nullptr, u"", list.data(), static_cast<uint32_t>(list.size() * 2), path);
    for (const char16_t* key = list.data(); *key != 0; key += std::char_traits<char16_t>::length(key) + 1) {
      out += u" " + std::u16string(key) + u":" + Read16(section, key, u"-", path);
    }
  }
  return out;
}

TEST(IniEdit, AppliesSetsAndDeletesInOneRewriteAsSingleWritesWould) {
  const std::u16string base =
      u"; settings\r\n[Main]\r\nName=one\r\n; between\r\nCode01=05\r\n; inside\r\n\r\n[Other]\r\nx=1\n"
      u"[main]\r\ndup=2\r\n";
  struct Case {
    const char* what;
    std::vector<Change> changes;
  };
  const Case cases[] = {
      {"new section", {Set(u"Fresh", u"a", u"1"), Set(u"Fresh", u"b", u"2")}},
      {"new key", {Set(u"Main", u"Added", u"v"), Set(u"Other", u"y", u"2"), Set(u"Main", u"More", u"w")}},
      {"replace", {Set(u"Main", u"Name", u"two"), Set(u"Other", u"x", u"1"), Set(u"Main", u"Name", u"three")}},
      {"delete key",
       {DeleteKey(u"Main", u"Code01"), DeleteKey(u"Other", u"missing"), DeleteKey(u"Gone", u"x"),
        Set(u"Main", u"After", u"1")}},
      {"delete section", {DeleteSection(u"Other"), DeleteSection(u"Absent")}},
      {"case-insensitive names",
       {Set(u"MAIN", u"NAME", u"four"), Set(u"main", u"DUP", u"3"), DeleteKey(u"OTHER", u"X"),
        Set(u"other", u"Y", u"5")}},
      {"deleted, then written again",
       {DeleteSection(u"main"), Set(u"Main", u"Name", u"back"), DeleteKey(u"Main", u"Name"),
        Set(u"MAIN", u"k", u"6"), DeleteKey(u"Other", u"x"), Set(u"Other", u"x", u"7")}},
      {"one section's run, deleted and written again within it",
       {Set(u"Main", u"a", u"1"), DeleteSection(u"Main"), Set(u"Main", u"b", u"2"), Set(u"Main", u"c", u"3"),
        DeleteKey(u"Main", u"b"), Set(u"Main", u"Name", u"x"), DeleteSection(u"Main"), DeleteKey(u"Main", u"c")}},
      {"values with blanks and quotes", {Set(u"Main", u"Name", u" two "), Set(u"Main", u"q", u"'x' "),
                                           Set(u"Fresh", u"e", u""), Set(u"Fresh", u"f", u"\t\"y\"")}},
      {"characters outside the code page", {Set(u"Main", u"\u0141", u"1"), Set(u"Main", u"?", u"\u0142")}},
      {"nothing to change", {Set(u"Main", u"Name", u"one"), DeleteKey(u"Main", u"absent"), DeleteSection(u"no")}},
  };
  for (const bool utf16 : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (utf16 ? " (UTF-16)" : " (8-bit)"));
      TempFolder dir;
      const std::string single = dir.File("single.ini"), batched = dir.File("batched.ini");
      const std::string image = utf16 ? Utf16File(base) : platform::U16ToCp1252(base);
      WriteRaw(single, image);
      WriteRaw(batched, image);
      IniEdit edit;
      for (const Change& change : c.changes) {
        ASSERT_TRUE(WriteSingly(change, single));
        AddTo(edit, change);
      }
      RenameWatch watch(dir.path());
      ASSERT_TRUE(WriteIniEdit(edit, batched));
      EXPECT_EQ(ReadRaw(batched), ReadRaw(single));
      // What the write keeps as the parse of its text reads as a parse does.
      const std::string fresh = dir.File("fresh.ini");
      WriteRaw(fresh, ReadRaw(batched));
      EXPECT_EQ(Listing(batched), Listing(fresh));
      EXPECT_EQ(watch.Count("batched.ini"), ReadRaw(single) == image ? 0 : 1);
      EXPECT_EQ(ReadRaw(batched).substr(0, 2) == "\xFF\xFE", utf16);
    }
  }

  TempFolder dir;  // the file as the changes leave it, spelled out once
  const std::string path = dir.File("e.ini");
  WriteRaw(path, platform::U16ToCp1252(base));
  IniEdit edit;
  for (const Change& change : cases[1].changes) AddTo(edit, change);
  for (const Change& change : cases[4].changes) AddTo(edit, change);
  ASSERT_TRUE(WriteIniEdit(edit, path));
  EXPECT_EQ(ReadRaw(path),
            "; settings\r\n[Main]\r\nName=one\r\n; between\r\nCode01=05\r\nAdded=v\r\nMore=w\r\n; inside\r\n\r\n"
            "[main]\r\ndup=2\r\n");
  EXPECT_EQ(Read8("main", "more", "", path), "w");
}

TEST(IniEdit, MissingFileIsCreatedOnlyBySets) {
  TempFolder dir;
  const std::string path = dir.File("rtu_config.ini");
  IniEdit deletes;
  deletes.DeleteSection(u"RTU 041");
  deletes.DeleteKey(u"RTU 001", u"amp1");
  ASSERT_TRUE(WriteIniEdit(deletes, path));
  EXPECT_FALSE(std::filesystem::exists(path));
  IniEdit sets;
  sets.Set(u"RTU 001", u"amp1", u"1");
  sets.Set(u"RTU 002", u"Name", u"Caf\u00E9");
  ASSERT_TRUE(WriteIniEdit(sets, path));
  EXPECT_EQ(ReadRaw(path), "[RTU 001]\r\namp1=1\r\n[RTU 002]\r\nName=Caf\xE9\r\n");
}

TEST(IniEdit, RefusedOrFailedEditLosesNothing) {
  TempFolder dir;
  const std::string path = dir.File("rtu.ini");
  const std::string image = Utf16File(u"[RTU 001]\r\nName=one\r\n[RTU 002]\r\nName=two\r\n");
  WriteRaw(path, image);
  EXPECT_EQ(Read8("RTU 001", "Name", "", path), "one");
  RenameWatch watch(dir.path());

  IniEdit refused;  // one bad change refuses the whole edit
  refused.DeleteSection(u"RTU 002");
  refused.Set(u"RTU 001", u"Name", u"x\r\n[RTU 003]");
  EXPECT_FALSE(WriteIniEdit(refused, path));
  for (const Change& bad : {Set(u"RTU 001", u"a=b", u"v"), Set(u"RTU\n1", u"k", u"v"), DeleteKey(u"RTU 001", u" "),
                            DeleteSection(u""), Set(u"RTU 001", u";k", u"v"), Set(u"RTU 001", u"k\rx", u"v"),
                            Set(u"RTU 001", u"k", u"v\n"), DeleteKey(u"RTU 001", u"k\n")}) {
    IniEdit edit;
    edit.DeleteSection(u"RTU 002");
    AddTo(edit, bad);
    EXPECT_FALSE(WriteIniEdit(edit, path));
  }

  // A replacement that cannot be written: the file, its reads and the folder stay as they were.
  IniEdit edit;
  edit.DeleteSection(u"RTU 002");
  for (int k = 0; k < 200; ++k) edit.Set(u"RTU 001", u"Key" + Cp1252ToU16(std::to_string(k)), u"value");
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 256;
  auto* oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = WriteIniEdit(edit, path);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);

  EXPECT_EQ(ReadRaw(path), image);
  EXPECT_EQ(watch.Count("rtu.ini"), 0);
  EXPECT_EQ(Read8("RTU 002", "Name", "", path), "two");
  EXPECT_EQ(Read8("RTU 001", "Key7", "none", path), "none");
  int files = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path(), ec)) files += entry.exists() ? 1 : 0;
  EXPECT_EQ(files, 1);  // no temporary file left behind

  ASSERT_TRUE(WriteIniEdit(edit, path));  // and the same edit goes through once it can be written
  EXPECT_EQ(Read8("RTU 002", "Name", "gone", path), "gone");
  EXPECT_EQ(Read8("RTU 001", "Key199", "", path), "value");
}

// The writer keeps what it wrote as the cache; another writer's change, even in
// place with the size and modification time of that write, must still be read.
TEST(Ini, CacheSeesAnotherWriterAfterItsOwnWrite) {
  TempFolder dir;
  const std::string path = dir.File("c.ini");
  WriteRaw(path, "[s]\r\nk=0000\r\n");
  ASSERT_TRUE(WriteIniString("s", "k", "aaaa", path));
  EXPECT_EQ(Read8("s", "k", "", path), "aaaa");

  struct stat own {};
  ASSERT_EQ(stat(path.c_str(), &own), 0);
  WriteRaw(path, "[s]\r\nk=bbbb\r\n");  // in place, same size, the times of our write put back
  const timespec times[2] = {own.st_atim, own.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(Read8("s", "k", "", path), "bbbb");

  ASSERT_TRUE(WriteIniString("s", "k", "cccc", path));
  WriteRaw(path, "[s]\r\nk=dd\r\n");  // in place, another size
  EXPECT_EQ(Read16(u"s", u"k", u"", path), u"dd");

  ASSERT_TRUE(WriteIniString("s", "k", "eeee", path));
  const std::string other = dir.File("other.ini");  // renamed over ours
  WriteRaw(other, "[s]\r\nk=ffff\r\nx=1\r\n");
  ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
  EXPECT_EQ(Read8("s", "x", "", path), "1");

  ASSERT_TRUE(WriteIniString("s", "k", "gggg", path));
  WriteRaw(path, "[s]\r\nk=hhhh\r\nkept=1\r\n");  // a write just after keeps the other writer's key
  ASSERT_TRUE(WriteIniString("s", "y", "2", path));
  EXPECT_EQ(ReadRaw(path), "[s]\r\nk=hhhh\r\nkept=1\r\ny=2\r\n");
}

// A file modified within the resolution of its times could change again with
// the same times and size: until a read comes well after the modification,
// the cache is used only when the file still holds the bytes it was made of.
TEST(Ini, CacheSeesAChangeTheFileTimesDoNotShow) {
  TempFolder dir;
  const std::string path = dir.File("m.ini");
  ASSERT_TRUE(WriteIniString("s", "k", "aaaa", path));
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string image = ReadRaw(path);
  void* map = mmap(nullptr, image.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  char* bytes = static_cast<char*>(map);
  const size_t at = image.find("aaaa");
  bytes[at] = 'b';  // the first write to a mapped page sets the file's times
  timespec future{};
  clock_gettime(CLOCK_REALTIME, &future);
  future.tv_sec += 3600;  // a modification no read can be well after
  const timespec times[2] = {future, future};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(Read8("s", "k", "", path), "baaa");
  bytes[at + 1] = 'b';  // further writes to the page change no time at all
  EXPECT_EQ(Read8("s", "k", "", path), "bbaa");
  EXPECT_EQ(Read16(u"s", u"k", u"", path), u"bbaa");
  munmap(map, image.size());
  close(fd);

  // A long file, its bytes compared a part at a time: a change in any part,
  // to the last byte, is seen. Lines of 18 bytes after the header's 5.
  const std::string longPath = dir.File("long.ini");
  std::string longer = "[s]\r\n";
  char line[32];
  for (int j = 0; j < 600; ++j) {
    std::snprintf(line, sizeof line, "k%04d=%s\r\n", j, j == 599 ? "vvvvvvvvv\x80" : "vvvvvvvvvv");
    longer += line;
  }
  WriteRaw(longPath, longer);
  const int longFd = open(longPath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(longFd, 0);
  void* longMap = mmap(nullptr, longer.size(), PROT_READ | PROT_WRITE, MAP_SHARED, longFd, 0);
  ASSERT_NE(longMap, MAP_FAILED);
  char* longBytes = static_cast<char*>(longMap);
  for (size_t page = 0; page < longer.size(); page += 4096) longBytes[page] = longer[page];  // each page's times now
  ASSERT_EQ(utimensat(AT_FDCWD, longPath.c_str(), times, 0), 0);
  ASSERT_EQ(Read8("s", "k0599", "", longPath), "vvvvvvvvv\x80");
  struct Change {
    const char* key;
    size_t at;
    char to;
    const char* value;
  } changes[] = {{"k0000", 11, 'w', "wvvvvvvvvv"},         {"k0226", 4088, 'w', "vvvvvvvvvw"},
                 {"k0227", 4097, 'w', "wvvvvvvvvv"},       {"k0455", 8206, 'w', "vvvvvwvvvv"},
                 {"k0599", longer.size() - 3, '\x81', "vvvvvvvvv\x81"}};
  for (const Change& c : changes) {
    longBytes[c.at] = c.to;
    EXPECT_EQ(Read8("s", c.key, "", longPath), c.value) << c.at;
  }
  munmap(longMap, longer.size());
  close(longFd);
}

// A write parses only the new text it writes, which becomes the cache: its
// own read of the file and the reads after it parse nothing, however soon
// they come, and a batch of many keys is one parse, in either encoding.
TEST(Ini, WritesParseOnlyTheTextTheyWrite) {
  constexpr int kSections = 64;
  std::u16string text;
  for (int s = 1; s <= kSections; ++s) text += platform::FormatW(u"[RTU %03d]\r\nName=Siren %d\r\n", s, s);
  for (const bool utf16 : {false, true}) {
    SCOPED_TRACE(utf16 ? "UTF-16" : "8-bit");
    TempFolder dir;
    const std::string path = dir.File("rtu.ini");
    WriteRaw(path, utf16 ? Utf16File(text) : platform::U16ToCp1252(text));
    uint64_t seen = platform::IniParseCount();
    const auto parses = [&seen] {
      const uint64_t before = std::exchange(seen, platform::IniParseCount());
      return seen - before;
    };
    EXPECT_EQ(Read16(u"RTU 001", u"Name", u"", path), u"Siren 1");
    EXPECT_EQ(parses(), 1u);  // a file not seen before
    ASSERT_TRUE(WriteIniString(u"RTU 002", u"Name", u"Horn", path));
    EXPECT_EQ(parses(), 1u);
    EXPECT_EQ(Read16(u"RTU 002", u"Name", u"", path), u"Horn");
    EXPECT_EQ(parses(), 0u);

    IniEdit edit;
    for (int s = 1; s <= kSections; ++s) {
      edit.Set(platform::FormatW(u"RTU %03d", s), u"Name", platform::FormatW(u"Unit %d", s));
    }
    ASSERT_TRUE(WriteIniEdit(edit, path));
    EXPECT_EQ(parses(), 1u);
    for (int s = 1; s <= kSections; ++s) {
      EXPECT_EQ(platform::IniStringU16(platform::FormatW(u"RTU %03d", s), u"Name", u"", path),
                platform::FormatW(u"Unit %d", s));
    }
    ASSERT_TRUE(WriteIniString(u"RTU 003", u"Name", u"Unit 3", path));  // the value it has: nothing written
    EXPECT_EQ(parses(), 0u);
  }
}

// A snapshot reads as the calls do, from the file as it was when made.
TEST(Ini, SnapshotReadsTheFileAsItWas) {
  TempFolder dir;
  const std::string path = dir.File("snap.ini");
  WriteRaw(path, "[a]\r\nkey = \"quoted\"\r\nempty=\r\n");
  const platform::IniSnapshot snap(path);
  ASSERT_TRUE(platform::WriteIniString("a", "key", "changed", path));
  EXPECT_EQ(snap.Value(u"A", u"KEY", u"-"), u"quoted");
  EXPECT_EQ(snap.Value(u"a", u"empty", u"-"), u"");
  EXPECT_EQ(snap.Value(u"a", u"none", u"-"), u"-");
  EXPECT_EQ(platform::IniStringU16(u"a", u"key", u"-", path), u"changed");
  const platform::IniSnapshot missing(dir.File("none.ini"));
  EXPECT_EQ(missing.Value(u"a", u"key", u"def"), u"def");
}

// A section looked up once reads every key as the snapshot does: sections
// under another case, with blanks, given twice or missing, keys with blanks,
// quotes, empty values, a key in both parts of a section, a missing file.
TEST(Ini, SnapshotSectionReadsAsTheSnapshot) {
  TempFolder dir;
  const std::string path = dir.File("sections.ini");
  WriteRaw(path,
           "[Fire Summary]\r\nButtonFunction1 = 5,1-2\r\nButtonSites1=\"I1,Z2\"\r\nempty=\r\n"
           "[other]\r\nkey=x\r\n[FIRE SUMMARY]\r\nlater=y\r\nButtonFunction1=9\r\n");
  const platform::IniSnapshot snap(path);
  const platform::IniSnapshot missing(dir.File("none.ini"));
  const std::u16string_view sections[] = {u"Fire Summary", u"fire summary", u" Fire Summary ", u"other", u"none", u""};
  const std::u16string_view keys[] = {u"ButtonFunction1", u"buttonsites1", u" empty ", u"later", u"key", u"none", u""};
  for (const std::u16string_view section : sections) {
    const platform::IniSnapshot::Section found = snap.FindSection(section);
    const platform::IniSnapshot::Section absent = missing.FindSection(section);
    for (const std::u16string_view key : keys) {
      EXPECT_EQ(found.Value(key, u"-"), snap.Value(section, key, u"-")) << platform::U16ToUtf8(section) << " "
                                                                       << platform::U16ToUtf8(key);
      EXPECT_EQ(absent.Value(key, u"-"), u"-");
    }
  }
  EXPECT_EQ(snap.FindSection(u"fire summary").Value(u"later", u"-"), u"y");
  EXPECT_EQ(snap.FindSection(u"Fire Summary").Value(u"ButtonSites1", u"-"), u"I1,Z2");
  EXPECT_EQ(platform::IniSnapshot::Section().Value(u"key", u"def"), u"def");
}

}  // namespace
