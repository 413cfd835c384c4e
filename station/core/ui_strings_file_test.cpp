/*
 * Drives the string table u_strings from outside: a language file named in varnett.ini is loaded
 * over the built-in texts, identifiers are turned into slot numbers through strings.h, and the
 * built-in texts are exported to a file that loads back. The fixture gives a test its own data and
 * log folders, fills the table with the built-in texts and keeps a copy, so a test can compare the
 * whole table after a load. Message boxes and the file chooser end in a scripted object that
 * records them. Tests that need their own strings.h fill a second folder and switch the program
 * folder to it for one scope.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/main_window_controls.h"
#include "station/core/ui_strings.h"
#include "tests/support/temp_folder.h"

namespace {

using Table = std::vector<std::u16string>;

// Copies the slots as strings, each up to its terminator, so two snapshots compare the visible
// texts and ignore what lies behind the first NUL.
Table Snapshot() {
  Table table;
  for (int n = 0; n < kUiStringSlots; ++n) table.emplace_back(u_strings[n]);
  return table;
}

// Expects each listed slot to hold its text.
void ExpectSlots(std::initializer_list<std::pair<int, std::u16string_view>> slots) {
  for (const auto& [slot, text] : slots) EXPECT_EQ(std::u16string_view(u_strings[slot]), text) << "slot " << slot;
}

// Writes the low byte of a unit first, so U+00AE becomes AE 00. Without the mark the result can
// also be searched for in the middle of a file's bytes.
std::string Utf16LeFile(std::u16string_view text, bool byteOrderMark = true) {
  std::string bytes = byteOrderMark ? "\xFF\xFE" : "";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// Answers the string table's questions and records them.
class ScriptedUi : public platform::UiServices {
 public:
  // Holds its own copies, because the views handed to MessageBox need not outlive the call.
  struct Box {
    std::u16string text, caption;
    UINT flags;
  };

  int MessageBox(HWND, std::u16string_view text, std::u16string_view caption, UINT flags) override {
    boxes.push_back({std::u16string(text), std::u16string(caption), flags});
    return IDOK;
  }
  bool PromptText(HWND, std::u16string_view, std::u16string_view, bool, std::u16string&) override { return false; }
  // The path argument works both ways: on entry it holds the start folder, which is recorded
  // before the choice overwrites it. On a cancel it stays as it came.
  bool ChooseFile(HWND, bool save, std::u16string_view title, std::u16string_view filter,
                  std::string& path) override {
    chooserTitle = title;
    chooserFilter = filter;
    chooserStart = path;
    chooserSave = save;
    if (!choice) return false;
    path = *choice;
    return true;
  }
  bool ChooseFolder(HWND, std::u16string_view, std::string&) override { return false; }

  std::vector<Box> boxes;
  std::optional<std::string> choice;  // nullopt: the operator cancels
  std::u16string chooserTitle, chooserFilter;
  std::string chooserStart;
  // Starts as true so that the check for false in the selection test also proves that the chooser
  // was opened.
  bool chooserSave = true;
};

// Points platform::ProgramFolder() at another folder for the object's life.
class ScopedProgramFolder {
 public:
  // The old value is copied before setenv, which may invalidate the pointer getenv returned. An
  // empty previous_ means the variable was not set, which differs from set to an empty text.
  explicit ScopedProgramFolder(const std::string& folder) {
    if (const char* old = std::getenv("OSSARY_PROGRAM_DIR")) previous_ = old;
    setenv("OSSARY_PROGRAM_DIR", folder.c_str(), 1);
  }
  ~ScopedProgramFolder() {
    if (previous_) {
      setenv("OSSARY_PROGRAM_DIR", previous_->c_str(), 1);
    } else {
      // Setting an empty value here would leave the variable present, so it is removed instead.
      unsetenv("OSSARY_PROGRAM_DIR");
    }
  }

 private:
  std::optional<std::string> previous_;
};

class LanguageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDataFolder_ = DataFolder;
    DataFolder = data_.path();
    SetErrorLogFolder(logs_.path());
    platform::InstallUiServices(&ui_);
    // LoadDefaultStrings leaves slots without a built-in text alone, so a text from an earlier
    // test would survive it and end up in defaults_.
    std::memset(u_strings, 0, sizeof(u_strings));
    LoadDefaultStrings();
    defaults_ = Snapshot();
    // Taken before a test switches the program folder, so the helpers below can still copy from
    // the built folder while a ScopedProgramFolder is active.
    builtProgramFolder_ = platform::ProgramFolder();
    // A failed ASSERT in SetUp keeps the test body from running.
    ASSERT_TRUE(platform::FileExists(platform::JoinPath(builtProgramFolder_, "strings.h")))
        << "the generated strings.h is missing from the program folder " << builtProgramFolder_;
  }
  void TearDown() override {
    // ui_ is destroyed with the fixture, so the installed pointer must be withdrawn first.
    platform::InstallUiServices(nullptr);
    DataFolder = savedDataFolder_;
    SetErrorLogFolder("");
  }

  // The messages of the error-log lines written so far, in order.
  std::vector<std::string> ErrorLogMessages() const {
    std::vector<std::string> messages;
    for (const std::string& name : platform::ListFiles(logs_.path(), "*.log")) {
      std::string text;
      EXPECT_TRUE(platform::ReadWholeFile(logs_.File(name), text));
      for (size_t start = 0; start < text.size();) {
        const size_t end = text.find("\r\n", start);
        // Without a line end, end is npos and the count is huge; substr limits it to the rest of
        // the text.
        const std::string line = text.substr(start, end - start);
        // The message begins after the second "] ", so "[a] [b] File error" gives "File error". A
        // line with no "] " is kept whole: npos + 2 wraps round to 1, and the second search fails
        // too.
        const size_t closing = line.find("] ", line.find("] ") + 2);
        messages.push_back(closing == std::string::npos ? line : line.substr(closing + 2));
        start = end == std::string::npos ? text.size() : end + 2;
      }
    }
    return messages;
  }

  // Built from data_ and not from DataFolder, so it stays right in tests that change DataFolder.
  std::string IniPath() const { return data_.File("varnett.ini"); }

  // Writes a language file into the data folder and names it in varnett.ini.
  std::string UseLanguageFile(std::string_view name, const std::string& bytes) {
    // Stores the full path, so the program folder plays no part in finding the file. A later call
    // replaces the name in the ini. The checks are EXPECT because ASSERT needs a function
    // returning void.
    const std::string path = data_.File(name);
    EXPECT_TRUE(platform::WriteFileAtomic(path, bytes));
    EXPECT_TRUE(platform::WriteIniString("strings", "filename", path.c_str(), IniPath()));
    return path;
  }

  // A program folder of the test's own with the given strings.h (UTF-16 text)
  // and, optionally, the built unicode.c.
  void MakeProgramFolder(std::u16string_view stringsH, bool withUnicodeC) {
    ASSERT_TRUE(platform::WriteFileAtomic(program_.File("strings.h"), Utf16LeFile(stringsH)));
    if (withUnicodeC) {
      std::string unicodeC;
      ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(builtProgramFolder_, "unicode.c"), unicodeC));
      ASSERT_TRUE(platform::WriteFileAtomic(program_.File("unicode.c"), unicodeC));
    }
  }
  // Needed by tests that switch the program folder but still use real identifiers, since strings.h
  // is looked up there.
  void CopyBuiltStringsH() {
    std::string stringsH;
    ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(builtProgramFolder_, "strings.h"), stringsH));
    ASSERT_TRUE(platform::WriteFileAtomic(program_.File("strings.h"), stringsH));
  }

  testing_support::TempFolder data_;
  // Stays empty until a test fills it, and counts as the program folder only while a
  // ScopedProgramFolder names it.
  testing_support::TempFolder program_;
  // Separate from data_, so errors are still logged when DataFolder is empty.
  testing_support::TempFolder logs_;
  ScriptedUi ui_;
  Table defaults_;
  std::string builtProgramFolder_;
  std::string savedDataFolder_;
};

// Covers the first slot, 0, and the last, 1299. An unknown, empty or differently cased identifier
// gives -1 without a message box.
TEST_F(LanguageFiles, IdentifiersOfTheBuiltIdentifierFileGiveTheirSlots) {
  EXPECT_EQ(GetStringSlotIndex(u"u_tools"), 0);
  EXPECT_EQ(GetStringSlotIndex(u"u_restore_data_files"), 2);
  EXPECT_EQ(GetStringSlotIndex(u"u_access_denied_you_do_not_have"), 31);
  EXPECT_EQ(GetStringSlotIndex(u"u_windows_failed_to_load_printer"), 1238);
  EXPECT_EQ(GetStringSlotIndex(u"u_unused_1299"), 1299);
  EXPECT_EQ(GetStringSlotIndex(u"U_TOOLS"), -1);  // case matters
  EXPECT_EQ(GetStringSlotIndex(u"u_no_such_text"), -1);
  EXPECT_EQ(GetStringSlotIndex(u""), -1);
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(LanguageFiles, LinesReplaceTheSlotsTheyName) {
  UseLanguageFile("lang.csv", Utf16LeFile(u"IDENTIFIER\tSTRING\r\n"
                                          u"u_tools\tWerkzeuge\r\n"
                                          u"u_error\t\"Fehler\"\r\n"
                                          u"u_warning\tsay \"\"hi\"\"\n"
                                          u"\t\tu_help\tHilfe\r"
                                          u"u_varnett\ta\tb\r\n"
                                          u"u_quit\t\r\n"           // no text: unchanged
                                          u"u_map\r\n"              // no tab: ignored
                                          u"u_reports\tfirst\r\n"
                                          u"u_reports\tsecond\r\n"  // the last one wins
                                          u"u_select_yes_to_delete_existing\tone\\r\\ntwo \\\\ C:\\temp\r\n"
                                          u"Tools\tno identifier here\r\n"
                                          u"u_no_such_text\tlost\r\n"
                                          u"u_sinad\tlast line without a line end"));
  EXPECT_EQ(LoadStringFile(), 1);
  ExpectSlots({
      {0, u"Werkzeuge"},
      {32, u"Fehler"},
      {30, u"say \"hi\""},
      {25, u"Hilfe"},
      {34, u"a\tb"},
      {6, u"Quit"},
      {13, u"Map"},
      {9, u"second"},
      {1056, u"one\r\ntwo \\ C:\\temp"},
      {7, u"last line without a line end"},
  });
  Table expected = defaults_;
  // Takes over only the changed slots, checked above. Slots 6 and 13 are not in the list, so they
  // are compared with their built-in texts like the rest of the table.
  for (int n : {0, 32, 30, 25, 34, 9, 1056, 7}) expected[n] = u_strings[n];
  EXPECT_EQ(Snapshot(), expected);
  EXPECT_TRUE(ui_.boxes.empty());
}

// A load does not go back to the built-in texts first: slot 0 keeps "One" from the first file,
// while slot 6 goes from "Two" to "Three".
TEST_F(LanguageFiles, SecondFileKeepsTheFirstFilesTextsItDoesNotName) {
  UseLanguageFile("first.csv", Utf16LeFile(u"u_tools\tOne\r\nu_quit\tTwo\r\n"));
  ASSERT_EQ(LoadStringFile(), 1);
  UseLanguageFile("second.csv", Utf16LeFile(u"u_quit\tThree\r\n"));
  ASSERT_EQ(LoadStringFile(), 1);
  EXPECT_EQ(std::u16string_view(u_strings[0]), u"One");
  EXPECT_EQ(std::u16string_view(u_strings[6]), u"Three");
}

TEST_F(LanguageFiles, NoFileLeavesTheTableAlone) {
  EXPECT_EQ(LoadStringFile(), 0);  // nothing named
  ASSERT_TRUE(platform::WriteIniString("strings", "filename", data_.File("absent.csv").c_str(), IniPath()));
  EXPECT_EQ(LoadStringFile(), 0);
  ASSERT_TRUE(platform::WriteIniString("strings", "filename", data_.path().c_str(), IniPath()));
  EXPECT_EQ(LoadStringFile(), 0);  // a folder is not a file
  const std::string longName = data_.File(std::string(200, 'n'));
  ASSERT_TRUE(platform::WriteIniString("strings", "filename", longName.c_str(), IniPath()));
  EXPECT_EQ(LoadStringFile(), 0);
  // Without a data folder no file name is found in the ini, so the last log line ends after the
  // prefix.
  DataFolder.clear();
  EXPECT_EQ(LoadStringFile(), 0);
  EXPECT_EQ(Snapshot(), defaults_);
  EXPECT_TRUE(ui_.boxes.empty());

  const std::string prefix = "Error opening language file: ";
  // One log line for each of the five failed loads, in order. The prefix has 29 characters, which
  // leaves 98 of the long path before the cut at 127.
  const std::vector<std::string> expected = {
      prefix, prefix + data_.File("absent.csv"), prefix + data_.path(),
      (prefix + longName).substr(0, 127),  // the line is cut at 127 characters
      prefix};
  EXPECT_EQ(ErrorLogMessages(), expected);
}

TEST_F(LanguageFiles, RelativeNameIsTakenFromTheProgramFolder) {
  // Once the program folder is switched, identifiers are looked up there too; without this copy
  // u_tools would match no slot.
  CopyBuiltStringsH();
  ASSERT_TRUE(platform::WriteFileAtomic(program_.File("lang.csv"), Utf16LeFile(u"u_tools\tRelative\r\n")));
  ASSERT_TRUE(platform::WriteIniString("strings", "filename", "lang.csv", IniPath()));
  ScopedProgramFolder program(program_.path());
  EXPECT_EQ(LoadStringFile(), 1);
  EXPECT_EQ(std::u16string_view(u_strings[0]), u"Relative");
}

TEST_F(LanguageFiles, IdentifierFileRulesDecideTheSlot) {
  // Lines without u_ do not count; an identifier's first line wins; counts of
  // 1,300 and more and lines after the 2,000th reach no slot.
  std::u16string stringsH = u"// identifiers\r\nenum Ids {\r\n  u_first = 0,\r\n,, u_second,\r\n  u_first,\r\n";
  for (int n = 3; n < 1400; ++n) stringsH += platform::FormatW(u"  u_fill_%d,\r\n", n);
  stringsH += u"  u_beyond,\r\n";  // count 1,400
  for (int n = 1404; n < 2000; ++n) stringsH += u"  // padding\r\n";
  stringsH += u"  u_edge,\r\n";  // line 2,000, count 1,401
  stringsH += u"  u_late,\r\n";  // line 2,001
  MakeProgramFolder(stringsH, false);
  ScopedProgramFolder program(program_.path());

  EXPECT_EQ(GetStringSlotIndex(u"u_first"), 0);
  EXPECT_EQ(GetStringSlotIndex(u"u_second"), 1);
  EXPECT_EQ(GetStringSlotIndex(u"u_fill_3"), 3);
  // The lookup itself does not stop at the table's size, so a caller must check the result before
  // using it as an index.
  EXPECT_EQ(GetStringSlotIndex(u"u_beyond"), 1400);
  EXPECT_EQ(GetStringSlotIndex(u"u_edge"), 1401);
  EXPECT_EQ(GetStringSlotIndex(u"u_late"), -1);

  UseLanguageFile("lang.csv", Utf16LeFile(u"u_first\tA\r\nu_second\tB\r\nu_fill_1299\tC\r\n"
                                          u"u_beyond\tD\r\nu_late\tE\r\n"));
  EXPECT_EQ(LoadStringFile(), 1);
  // D (count 1400) and E (no count) are dropped, while C still lands in the last slot, 1299.
  Table expected = defaults_;
  expected[0] = u"A";
  expected[1] = u"B";
  expected[1299] = u"C";
  EXPECT_EQ(Snapshot(), expected);
}

TEST_F(LanguageFiles, MissingIdentifierFileIsReportedOnceAndChangesNothing) {
  ScopedProgramFolder program(program_.path());  // holds no strings.h
  EXPECT_EQ(GetStringSlotIndex(u"u_tools"), -1);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].caption, u"Error");
  EXPECT_EQ(ui_.boxes[0].text, u"No such file or directory");
  EXPECT_EQ(ui_.boxes[0].flags, MB_OK | MB_ICONINFORMATION);
  // Cleared so that the count below belongs to the load alone.
  ui_.boxes.clear();

  UseLanguageFile("lang.csv", Utf16LeFile(u"u_tools\tA\r\nu_quit\tB\r\nu_map\tC\r\n"));
  // The language file itself was opened, so the result is 1 although no identifier could be
  // matched. Its three lines give one box and one log entry between them; the other logged entry
  // comes from the lookup above.
  EXPECT_EQ(LoadStringFile(), 1);
  EXPECT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(Snapshot(), defaults_);
  EXPECT_EQ(ErrorLogMessages(), (std::vector<std::string>{"File error", "File error"}));
}

TEST_F(LanguageFiles, HostileFilesLoadWhatTheyCanWithinTheSlots) {
  // Not UTF-16 at all: nothing matches.
  UseLanguageFile("utf8.csv", "\xEF\xBB\xBFu_tools\tX\r\nu_quit\tY\r\n");
  // The first two bytes are skipped as the mark, and the rest is read in pairs: BF and 'u' become
  // the single unit 0x75BF, so no identifier appears.
  EXPECT_EQ(LoadStringFile(), 1);
  EXPECT_EQ(Snapshot(), defaults_);

  // UTF-16 without a byte-order mark: the first character is lost with it.
  UseLanguageFile("nobom.csv", Utf16LeFile(u"u_tools\tX\r\nu_quit\tY\r\n", false));
  // The skipped bytes are the 'u' of u_tools, and "_tools" names no slot. The second line is
  // intact, so slot 6 holds "Y" from here on, which the list further down relies on.
  EXPECT_EQ(LoadStringFile(), 1);
  EXPECT_EQ(std::u16string_view(u_strings[0]), u"Tools");
  EXPECT_EQ(std::u16string_view(u_strings[6]), u"Y");

  // Over-long lines, stray quotes, unknown identifiers, embedded NULs, lone
  // surrogates, a stray trailing byte.
  std::u16string hostile = u"u_tools\t" + std::u16string(20000, u'x') + u"\r\n";
  // Two backslashes make one, so 2000 of them leave 1000 in slot 13.
  hostile += u"u_map\t" + std::u16string(2000, u'\\') + u"\r\n";
  hostile += u"u_error\tbad \"quote\r\n";
  // The text is a lone quote mark, so it is present but empty once the mark is removed. That
  // clears the slot, unlike a line with nothing after its tab.
  hostile += u"u_warning\t\"\r\n";
  hostile += u"u_unused_28\tfilled\r\n";
  hostile += u"u_nothing_like_this\tZ\r\n\t\t\tu_\r\n\tu_quit\r\n";
  // The length of 16 is given because the literal would otherwise end at its embedded NUL. The
  // loaded text does end there, as "ab".
  hostile += std::u16string(u"u_hotkey\tab\0cd\r\n", 16);
  hostile += u"u_reports\t\xD800\xDC00\xDFFF\r\n";
  // The extra byte makes the length odd, leaving half a unit at the end of the file.
  UseLanguageFile("hostile.csv", Utf16LeFile(hostile) + "\x01");
  EXPECT_EQ(LoadStringFile(), 1);

  ExpectSlots({
      {0, std::u16string(kUiStringUnits - 1, u'x')},
      {13, std::u16string(1000, u'\\')},
      {32, u"bad quote"},
      {30, u""},
      {28, u"filled"},
      {6, u"Y"},
      {15, u"ab"},
      {9, u"\xD800\xDC00\xDFFF"},
  });
  for (int n = 0; n < kUiStringSlots; ++n) {
    // A length below kUiStringUnits means that the terminator still lies inside the slot.
    EXPECT_LT(platform::U16Length(u_strings[n], kUiStringUnits), static_cast<size_t>(kUiStringUnits));
  }
}

TEST_F(LanguageFiles, ExportedFileLoadsBackToEveryBuiltInText) {
  ExportDefaultStrings();
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, u"strings_default.csv file created");
  EXPECT_EQ(ui_.boxes[0].caption, u"Varnett");
  // The mask keeps the icon bits of the flags and ignores the buttons.
  EXPECT_EQ(ui_.boxes[0].flags & 0xF0, MB_ICONINFORMATION);

  const std::string path = data_.File("strings_default.csv");
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
  EXPECT_TRUE(bytes.starts_with(Utf16LeFile(u"IDENTIFIER\tSTRING\r\nu_tools\tTools\r\n")));
  // The fragment starts with a line end, which proves that the identifier begins its line. The
  // text's own line break is written as the characters \r\n, so that it does not end the line in
  // the file.
  EXPECT_NE(bytes.find(Utf16LeFile(u"\r\nu_select_yes_to_delete_existing\tSelect Yes to delete existing  "
                                   u"messages before uploading \\r\\nSelect No",
                                   false)),
            std::string::npos);

  // Loaded into an empty table it gives back every built-in text, and only those.
  std::memset(u_strings, 0, sizeof(u_strings));
  ASSERT_TRUE(platform::WriteIniString("strings", "filename", path.c_str(), IniPath()));
  EXPECT_EQ(LoadStringFile(), 1);
  EXPECT_EQ(Snapshot(), defaults_);
  // The text of slot 997 has 622 characters, so its terminator must be back at index 622.
  EXPECT_EQ(u_strings[997][622], u'\0');
  EXPECT_EQ(std::u16string_view(u_strings[411]), u"Calvorn Varnett\u00AE");
}

// The identifiers are there but the texts come from unicode.c, so no line follows the header. The
// file still counts as created.
TEST_F(LanguageFiles, ExportWithoutUnicodeCHoldsTheHeaderOnly) {
  CopyBuiltStringsH();
  ScopedProgramFolder program(program_.path());
  ExportDefaultStrings();
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(data_.File("strings_default.csv"), bytes));
  EXPECT_EQ(bytes, Utf16LeFile(u"IDENTIFIER\tSTRING\r\n"));
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, u"strings_default.csv file created");
}

TEST_F(LanguageFiles, ExportThatCannotBeWrittenSaysSo) {
  DataFolder = data_.File("no/such/folder");
  ExportDefaultStrings();
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, u"Error writing file");
  EXPECT_EQ(ui_.boxes[0].caption, u"Error");
}

TEST_F(LanguageFiles, SelectingAFileStoresItLoadsItAndSaysSo) {
  const std::string path = data_.File("deutsch.csv");
  ASSERT_TRUE(platform::WriteFileAtomic(path, Utf16LeFile(u"u_tools\tWerkzeuge\r\n")));
  ui_.choice = path;
  // The main window gets the new menu texts and its title again.
  std::u16string toolsMenu, title;
  platform::SetUiThread();
  // The item and its text live only as long as the sender's SendMessage call, so the handler
  // copies them into strings and keeps no pointer.
  const HWND window = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM, LPARAM l) -> LRESULT {
    if (msg == kSetMenuItemTextMessage) {
      const auto* item = reinterpret_cast<const MenuItemText*>(l);
      // Position 0 is the Tools menu, which shows slot 0, the one slot the chosen file changes.
      if (item->byPosition && item->id == 0) toolsMenu = item->text;
    }
    if (msg == WM_SETTEXT) title = reinterpret_cast<const char16_t*>(l);
    return 1;
  });
  SetUiStringsMainWindow(window);
  MainWindow = window;
  SelectStringFile();
  // Both window variables are cleared before the window is destroyed, so nothing later sends to a
  // dead handle.
  MainWindow = nullptr;
  SetUiStringsMainWindow(nullptr);
  platform::DestroyWindowHandle(window);
  EXPECT_EQ(toolsMenu, u"Werkzeuge");
  EXPECT_EQ(title, MainWindowNormalTitle());

  EXPECT_FALSE(ui_.chooserSave);
  EXPECT_EQ(ui_.chooserTitle, u"Select Language File");
  EXPECT_EQ(ui_.chooserFilter, u"String Files|*.csv");
  EXPECT_EQ(ui_.chooserStart, data_.path());
  EXPECT_EQ(platform::IniString("strings", "filename", "", IniPath()), path);
  EXPECT_EQ(std::u16string_view(u_strings[0]), u"Werkzeuge");
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, u"Language File Selected");
  EXPECT_EQ(ui_.boxes[0].caption, u"Varnett");
  EXPECT_EQ(ui_.boxes[0].flags & 0xF0, MB_ICONINFORMATION);
}

TEST_F(LanguageFiles, CancelledOrUnstorableChoiceChangesNothing) {
  SelectStringFile();  // cancelled
  EXPECT_FALSE(platform::FileExists(IniPath()));
  EXPECT_TRUE(ui_.boxes.empty());

  // A name the ini's 8-bit text cannot hold would never open again.
  const std::string path = data_.File("\xE6\x97\xA5\xE6\x9C\xAC.csv");
  // The file exists and is well formed, so the error below can only come from its name.
  ASSERT_TRUE(platform::WriteFileAtomic(path, Utf16LeFile(u"u_tools\tX\r\n")));
  ui_.choice = path;
  SelectStringFile();
  // The name is refused before it is stored, so the ini is still not created.
  EXPECT_FALSE(platform::FileExists(IniPath()));
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, u"Error opening file");
  EXPECT_EQ(Snapshot(), defaults_);
}

}  // namespace
