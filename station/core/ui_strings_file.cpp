// Language files: the identifier lookup in strings.h, loading a language file
// over the table, exporting the built-in texts as a ready-made language file,
// and the operator's choice of the file.
//
// A language file is UTF-16LE text: its first two bytes are skipped as the
// byte-order mark; each line holding "u_" is an identifier, a tab and the
// text. Double quotes are removed from the text (a doubled quote leaves one),
// and the escapes \r, \n and \\ stand for carriage return, line feed and a
// backslash, as they are written in unicode.c and so in the exported file;
// a backslash before any other character stays as written.
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/error_log.h"
#include "station/core/main_window_controls.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/core/window_helpers.h"

namespace {

constexpr int kMaxFileLines = 2000;
// strings.h lines are short; 511 units a read.
constexpr size_t kIdentifierLineBytes = 1024;
// Language files and unicode.c: 4,095 units a read, room for an identifier,
// a tab and a whole slot's text even when every character is written as an
// escape, so that an exported file loads back without a cut.
constexpr size_t kTextLineBytes = 8192;
constexpr size_t kExportIdentifierUnits = 511;
constexpr size_t kExportTextUnits = 2 * (kUiStringUnits - 1);
constexpr size_t kIniPathBytes = 256;  // [strings] filename, terminator included
constexpr size_t kLogLineChars = 127;

constexpr char16_t kUnicodeCopyMarker[] = u"wcscpy(u_strings[";

// Slots of the texts this module shows.
constexpr int kTextError = 32;
constexpr int kTextVarnett = 34;
constexpr int kTextErrorOpeningFile = 128;
constexpr int kTextErrorWritingFile = 564;
constexpr int kTextStringFileCreated = 707;
constexpr int kTextSelectLanguageFile = 715;
constexpr int kTextLanguageFileSelected = 716;

std::string IniFilePath(const std::string& dataFolder) {
  return platform::ResolveDataPath(dataFolder, "varnett.ini");
}

std::FILE* OpenForReading(const std::string& path) {
  if (path.empty() || !platform::FileExists(path)) {
    errno = ENOENT;
    return nullptr;
  }
  return std::fopen(path.c_str(), "rb");
}

// Sets the main window's title again in the new language. Stand-in for the
// rest: refreshes the texts of the open RTU windows (NoteRtuActivity and, with
// the RTU list open, UpdateRtuListRow for every RTU record that reads whole)
// once the RTU windows exist.
void RefreshOpenWindowTexts() { SetMainWindowTitle(MainWindowNormalTitle()); }

// The first token of a strings.h line: leading commas and blanks skipped, up
// to the next comma or blank.
std::u16string_view FirstToken(std::u16string_view line) {
  const size_t start = line.find_first_not_of(u", ");
  if (start == std::u16string_view::npos) return {};
  const size_t end = line.find_first_of(u", ", start);
  return line.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
}

// The identifiers of strings.h in slot order: the first token of each line
// that holds "u_", within the file's first 2,000 lines. On failure to open,
// returns false with the error in `error`.
bool ReadIdentifiers(std::vector<std::u16string>& out, int& error) {
  out.clear();
  std::FILE* file = OpenForReading(platform::JoinPath(platform::ProgramFolder(), "strings.h"));
  if (file == nullptr) {
    error = errno;
    return false;
  }
  char16_t line[kIdentifierLineBytes / sizeof(char16_t)];
  for (int n = 0; n < kMaxFileLines && ReadLineW(file, line, sizeof(line)) != 0; ++n) {
    const std::u16string_view view(line);
    if (view.find(u"u_") != std::u16string_view::npos) out.emplace_back(FirstToken(view));
  }
  std::fclose(file);
  return true;
}

void ReportIdentifierFileError(int error) {
  errno = error;
  ShowLastError();
  LOG_ERROR("File error");
}

// strings.h read once per language-file load: every identifier gets the slot
// a fresh lookup would give it (its first line wins).
class IdentifierIndex {
 public:
  int SlotOf(const std::u16string& identifier) {
    if (!loaded_) Load();
    const auto it = slots_.find(identifier);
    return it == slots_.end() ? -1 : it->second;
  }

 private:
  void Load() {
    loaded_ = true;
    std::vector<std::u16string> identifiers;
    int error = 0;
    if (!ReadIdentifiers(identifiers, error)) {
      // One report for the whole load, not one per line of the language file.
      ReportIdentifierFileError(error);
      return;
    }
    for (size_t i = 0; i < identifiers.size(); ++i) slots_.emplace(identifiers[i], static_cast<int>(i));
  }

  bool loaded_ = false;
  std::unordered_map<std::u16string, int> slots_;
};

// Turns \r, \n and \\ into the characters they stand for, in place.
void DecodeEscapes(char16_t* text) {
  size_t out = 0;
  for (size_t in = 0; text[in] != u'\0'; ++in) {
    char16_t c = text[in];
    if (c == u'\\') {
      const char16_t next = text[in + 1];
      if (next == u'r' || next == u'n' || next == u'\\') {
        c = next == u'r' ? u'\r' : next == u'n' ? u'\n' : u'\\';
        ++in;
      }
    }
    text[out++] = c;
  }
  text[out] = u'\0';
}

// One line of a language file: identifier (leading tabs skipped) up to the
// first tab, text after it to the line end.
void ApplyLanguageLine(char16_t* line, IdentifierIndex& index) {
  if (std::u16string_view(line).find(u"u_") == std::u16string_view::npos) return;
  size_t start = 0;
  while (line[start] == u'\t') ++start;
  size_t tab = start;
  while (line[tab] != u'\0' && line[tab] != u'\t') ++tab;
  if (tab == start || line[tab] != u'\t' || line[tab + 1] == u'\0') return;  // a part is missing
  char16_t* text = line + tab + 1;
  const int slot = index.SlotOf(std::u16string(line + start, tab - start));
  if (slot < 0 || slot >= kUiStringSlots) return;
  RemoveCharW(text, u'"');
  DecodeEscapes(text);
  platform::CopyU16(u_strings[slot], sizeof(u_strings[slot]), text);
}

// The file named in the ini (8-bit text): absolute, or relative to the
// program folder (the station's current directory).
std::string LanguageFilePath(const char* name) {
  if (name[0] == '\0') return {};
  const std::string path = platform::Cp1252ToUtf8(name);
  return path[0] == '/' ? path : platform::JoinPath(platform::ProgramFolder(), path);
}

// One line of unicode.c as a language-file line: the identifier between the
// brackets, the text between the next pair of double quotes.
void AppendExportLine(std::u16string_view line, std::u16string& out) {
  if (line.find(kUnicodeCopyMarker) == std::u16string_view::npos) return;
  const size_t open = line.find(u'[');
  const size_t close = line.find(u']', open + 1);
  if (close == std::u16string_view::npos || close == open + 1) return;
  const size_t quote = line.find(u'"', close + 1);
  if (quote == std::u16string_view::npos) return;
  const size_t endQuote = line.find(u'"', quote + 1);
  const std::u16string_view text =
      line.substr(quote + 1, endQuote == std::u16string_view::npos ? std::u16string_view::npos : endQuote - quote - 1);
  if (text.empty()) return;
  out += line.substr(open + 1, close - open - 1).substr(0, kExportIdentifierUnits);
  out += u'\t';
  out += text.substr(0, kExportTextUnits);
  out += u"\r\n";
}

std::string Utf16LeFile(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + text.size() * 2);
  for (const char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

}  // namespace

int GetStringSlotIndex(const char16_t* identifier) {
  if (identifier == nullptr) return -1;
  std::vector<std::u16string> identifiers;
  int error = 0;
  if (!ReadIdentifiers(identifiers, error)) {
    ReportIdentifierFileError(error);
    return -1;
  }
  for (size_t i = 0; i < identifiers.size(); ++i) {
    if (identifiers[i] == identifier) return static_cast<int>(i);
  }
  return -1;
}

int LoadStringFile() {
  const std::string dataFolder = DataFolder;
  char name[kIniPathBytes] = "";
  if (!dataFolder.empty()) {
    platform::GetIniString("strings", "filename", "", name, sizeof(name), IniFilePath(dataFolder));
  }
  std::FILE* file = OpenForReading(LanguageFilePath(name));
  if (file == nullptr) {
    std::string message = std::string("Error opening language file: ") + name;
    if (message.size() > kLogLineChars) message.resize(kLogLineChars);
    LOG_ERROR(message.c_str());
    return 0;
  }
  IdentifierIndex index;
  char16_t line[kTextLineBytes / sizeof(char16_t)];
  for (int n = 0; n < kMaxFileLines && ReadLineW(file, line, sizeof(line)) != 0; ++n) {
    ApplyLanguageLine(line, index);
  }
  std::fclose(file);
  return 1;
}

void ExportDefaultStrings() {
  const HWND owner = UiStringsMainWindow();
  std::u16string content = u"IDENTIFIER\tSTRING\r\n";
  if (std::FILE* source = OpenForReading(platform::JoinPath(platform::ProgramFolder(), "unicode.c"))) {
    char16_t line[kTextLineBytes / sizeof(char16_t)];
    for (int n = 0; n < kMaxFileLines && ReadLineW(source, line, sizeof(line)) != 0; ++n) {
      AppendExportLine(line, content);
    }
    std::fclose(source);
  } else {
    LOG_ERROR("Error opening unicode.c");
  }

  const std::string dataFolder = DataFolder;
  if (dataFolder.empty() ||
      !platform::WriteFileAtomic(platform::ResolveDataPath(dataFolder, "strings_default.csv"),
                                 Utf16LeFile(content))) {
    LOG_ERROR("Error writing strings_default.csv");
    platform::MessageBoxU16(owner, u_strings[kTextErrorWritingFile], u_strings[kTextError],
                            MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  platform::MessageBoxU16(owner, u_strings[kTextStringFileCreated], u_strings[kTextVarnett],
                          MB_OK | MB_ICONINFORMATION);
}

void SelectStringFile() {
  const HWND owner = UiStringsMainWindow();
  const std::string dataFolder = DataFolder;
  std::string chosen = dataFolder;  // the dialog starts in the data folder
  if (!platform::ChooseFile(owner, false, u_strings[kTextSelectLanguageFile], u"String Files|*.csv",
                            chosen)) {
    return;
  }
  // The ini keeps the name as 8-bit text; a name that does not survive the
  // conversion whole could never be opened again, so it is refused.
  const std::string name = platform::Utf8ToCp1252(chosen);
  if (chosen.empty() || name.size() >= kIniPathBytes || platform::Cp1252ToUtf8(name) != chosen) {
    platform::MessageBoxU16(owner, u_strings[kTextErrorOpeningFile], u_strings[kTextError],
                            MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (dataFolder.empty() || !platform::WriteIniString("strings", "filename", name.c_str(), IniFilePath(dataFolder))) {
    LOG_ERROR("Error writing varnett.ini [strings] filename");
    platform::MessageBoxU16(owner, u_strings[kTextErrorWritingFile], u_strings[kTextError],
                            MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  LoadStringFile();
  ApplyMenuStrings(owner);
  RefreshOpenWindowTexts();
  platform::MessageBoxU16(owner, u_strings[kTextLanguageFileSelected], u_strings[kTextVarnett],
                          MB_OK | MB_ICONINFORMATION);
}
