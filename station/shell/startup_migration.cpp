#include "station/shell/startup_migration.h"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/composer.h"
#include "station/core/error_log.h"
#include "station/core/event_sounds.h"
#include "station/core/program_version.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui_strings.h"
#include "station/link/read_back_tables.h"
#include "station/network/client_access.h"
#include "station/rtuconfig/rtu_file_sync.h"
#include "station/shell/default_files.h"
#include "station/shell/startup_buffers.h"

namespace fs = std::filesystem;

namespace {

constexpr UINT kShutdownRequest = WM_USER + 4;
constexpr int kTextMigrationError = 1006;  // "Data migration error"
constexpr int kTextWarning = 30;           // "Warning"
constexpr int kTextErrorCaption = 32;      // "Error"

constexpr size_t kBase = kBaseRecordSize;
constexpr size_t kRtu = sizeof(RtuRecord);

constexpr auto Log = LogConversion;

std::string DataPath(std::string_view name) { return platform::ResolveDataPath(DataFolder, name); }

// The failure of base.dat: error log, box, and the internal shutdown request.
void FailBaseFile(const char* text) {
  LOG_ERROR(text);
  platform::MessageBoxU16(MainWindow, platform::Cp1252ToU16(text), u"Error", MB_ICONSTOP);
  PostMessage(MainWindow, kShutdownRequest, 0, 0);
}

// ---- The settings record ------------------------------------------------------

// The settings record grown from an older one in a single pass: zero runs
// inserted at rising offsets of the result, the old bytes between them, cut
// or zero-filled to the record's size. The same bytes as inserting each run
// into a copy, which moved the whole tail of 2 MB at every one of 50 runs.
// Written into the caller's string, each byte once, so that a string kept
// from one conversion to the next is not 2.4 MB of fresh pages again.
class GrowingRecord {
 public:
  GrowingRecord(std::string_view old, std::string& out) : old_(old), out_(out), size_(old.size()) { out_.resize(kBase); }
  // count zero bytes at `at` of the result so far, which must lie at or past
  // the last run's end; nothing when the bytes end there or before.
  void Insert(size_t at, size_t count) {
    if (at >= size_) return;
    CopyOld(at - to_);
    if (to_ < kBase) std::memset(out_.data() + to_, 0, std::min(count, kBase - to_));
    to_ += count;
    size_ += count;
  }
  void Finish() {
    CopyOld(old_.size() - from_);
    if (to_ < kBase) std::memset(out_.data() + to_, 0, kBase - to_);
  }

 private:
  // The next n old bytes at the result's end, as far as the record reaches.
  void CopyOld(size_t n) {
    if (to_ < kBase) std::memcpy(out_.data() + to_, old_.data() + from_, std::min(n, kBase - to_));
    from_ += n;
    to_ += n;
  }

  std::string_view old_;
  std::string& out_;
  size_t size_;      // of the result with the runs so far
  size_t from_ = 0;  // old bytes taken
  size_t to_ = 0;    // result bytes placed
};

// The runs of ConvertBaseBytes rise, each past the one before.
static_assert(344 >= 56 && 87204 + 19 * 344 + 288 + 56 <= 99188 && 87204 + 19 * 344 + 305 + 8 <= 99188);
static_assert(sizeof(MassNotificationGroup) >= 4 && 99188 + 4 <= 1457072 + 4);
static_assert(1457072 + 9 * sizeof(MassNotificationGroup) + 4 + 4 <= 2126354 + 19);
static_assert(sizeof(ChannelSettings) >= 2);

// The kind rule of the legacy alarms: by the entry's second byte, kind 2 sets
// the entry's flag byte to 0x7F, kind 3 becomes 2 and sets it to 1.
void MarkAlarmKinds(BaseRecord& rec, size_t entries) {
  for (size_t k = 0; k < entries; ++k) {
    uint8_t& kind = rec.legacyAlarms[k][1];
    if (kind == 2) {
      rec.legacyAlarmFlags[k] = 0x7F;
    } else if (kind == 3) {
      kind = 2;
      rec.legacyAlarmFlags[k] = 1;
    }
  }
}

void CopyText(char* to, size_t toSize, const char* from, size_t fromSize) {
  const std::string text = platform::FieldText(from, fromSize);
  std::memset(to, 0, toSize);
  platform::CopyA(to, toSize, text);
}

uint8_t ModeOfLegacyName(const char* name, size_t size) {
  struct Name {
    const char* text;
    uint8_t mode;
  };
  static constexpr Name kNames[] = {{"Disabled", 0}, {"NQ4100", 1},   {"NQ4100+", 2}, {"Modem", 3},
                                    {"Ferralin", 4}, {"Plexnote", 4}, {"TCP", 5},     {"Serial", 6},
                                    {"SKywave", 7},  {"Tetra", 9}};
  const std::string text = platform::FieldText(name, size);
  for (const Name& n : kNames) {
    if (text == n.text) return n.mode;
  }
  return kChannelDisabled;
}

// "hh:mm" as hour and minute; a character that is no digit counts 0.
int TwoDigits(const char* text) {
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : 0; };
  return digit(text[0]) * 10 + digit(text[1]);
}

void BuildPollTimes(BaseRecord& rec, const SYSTEMTIME& utcNow) {
  for (size_t i = 0; i < 4; ++i) {
    char text[6] = {};
    std::memcpy(text, rec.legacyPollTimeText[i], 5);
    AutoPollTime& poll = rec.autoPollTimes[i];
    poll = AutoPollTime{};
    poll.time.wYear = utcNow.wYear;
    poll.time.wMonth = utcNow.wMonth;
    poll.time.wDayOfWeek = utcNow.wDayOfWeek;
    poll.time.wDay = utcNow.wDay;
    poll.time.wHour = static_cast<WORD>(TwoDigits(text));
    poll.time.wMinute = static_cast<WORD>(TwoDigits(text + 3));
    poll.enabled = poll.time.wHour != 0 || poll.time.wMinute != 0 ? 1 : 0;
  }
}

void PutFunctionName(BaseRecord& rec, size_t code, std::u16string_view text) {
  char16_t units[256] = {};
  platform::CopyU16(units, sizeof units, text);
  std::memcpy(rec.functionNames[code - 1], units, sizeof units);
}

// The next token of text from at, up to the delimiter; leading delimiters
// are skipped. Empty at the end.
std::u16string_view Token(std::u16string_view text, size_t& at, char16_t delimiter) {
  while (at < text.size() && text[at] == delimiter) ++at;
  const size_t start = at;
  at = std::min(text.find(delimiter, at), text.size());
  const std::u16string_view token = text.substr(start, at - start);
  if (at < text.size()) ++at;  // past the delimiter
  return token;
}

int64_t DecimalValue(std::u16string_view text) {
  const std::string narrow = platform::U16ToCp1252(text);
  return std::strtoll(narrow.c_str(), nullptr, 10);
}

// "number name-duration" to "%02d name" with the duration in the code's timing.
void SplitFunctionNames(BaseRecord& rec) {
  for (size_t code = 1; code <= 200; ++code) {
    char16_t units[256];  // the name's text, up to its NUL
    std::memcpy(units, rec.functionNames[code - 1], sizeof units);
    const std::u16string_view text(units, platform::U16Length(units, 256));
    if (text.size() <= 1) continue;
    size_t at = 0;
    // Without a blank there is no number: the whole text is the name.
    if (text.find(u' ') != std::u16string::npos) Token(text, at, u' ');
    const std::u16string_view name = Token(text, at, u'-');
    const int64_t seconds = DecimalValue(Token(text, at, u'-'));
    rec.functionTiming[code].durationSeconds = static_cast<uint32_t>(seconds);
    // "%02d %s" of the code and the name.
    char16_t numbered[20 + 1 + 256];
    char16_t* end = PutDecimal(numbered, code, 2);
    *end++ = u' ';
    end = std::copy(name.begin(), name.end(), end);
    PutFunctionName(rec, code, {numbered, static_cast<size_t>(end - numbered)});
  }
}

// ---- rtu.dat --------------------------------------------------------------------

bool IsOrvalentNx(const RtuRecord& rec) {
  return platform::FieldText(rec.unitType, sizeof rec.unitType) == "Orvalent-NX";
}

// Unit types whose function tables are not exported.
bool HasNoFunctionTable(const RtuRecord& rec) {
  const std::string type = platform::FieldText(rec.unitType, sizeof rec.unitType);
  return type == "KTW Repeater" || type == "DIV-800" || (!type.empty() && (type[0] == 'F' || type[0] == 'B'));
}

// The second "-" token of an opcode text, as a number.
int64_t SecondToken(std::string_view text) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) return 0;
  const std::string rest(text.substr(dash + 1));
  return std::strtoll(rest.c_str(), nullptr, 10);
}

void ExportRecord(const RtuRecord& rec, uint32_t number, platform::IniEdit& edit) {
  std::u16string section = u"RTU ";  // "RTU %03u"
  AppendDecimal(section, number, 3);
  edit.DeleteSection(section);
  edit.Set(section, u"Name", platform::Cp1252ToU16(platform::FieldText(rec.stationName, sizeof rec.stationName)));
  edit.Set(section, u"Address",
           platform::Cp1252ToU16(platform::FieldText(rec.stationAddress, sizeof rec.stationAddress)));
  if (HasNoFunctionTable(rec)) return;
  const bool nx = IsOrvalentNx(rec);
  std::u16string key;  // "Code%02d_Opcode%02d", "Code%02d_String%02d"
  for (int function = 1; function <= 50; ++function) {
    const RtuFunctionEntry& entry = rec.functions[function - 1];
    int count = 20;
    for (int opcode = 1; opcode <= count; ++opcode) {
      const std::string text = platform::FieldText(entry.opcodes[opcode - 1], sizeof entry.opcodes[0]);
      const int32_t number = OpcodeNumber(text, nx);
      if (number < 0) break;
      char16_t digits[20];  // "%02d" of the number, which is not negative
      const std::u16string_view value(digits, static_cast<size_t>(PutDecimal(digits, static_cast<size_t>(number), 2) - digits));
      edit.Set(section, ReadBackKey(key, u"Opcode", static_cast<size_t>(function), static_cast<size_t>(opcode)), value);
      edit.Set(section, ReadBackKey(key, u"String", static_cast<size_t>(function), static_cast<size_t>(opcode)),
               platform::Cp1252ToU16(text));
      // Parameters take the opcode slots that follow them.
      if (nx) {
        if (number == 19 || number == 20) count -= 3;
      } else if (number == 22 || number == 23 || number == 42) {
        count -= 1;
      } else if (number == 24) {
        count -= 2;
      }
      if (number == 9 && SecondToken(text) > 15) count -= 1;
    }
  }
}

// ---- Moving files ------------------------------------------------------------------

// Moves a program-folder file into the data folder: copied when the data folder
// has none, and deleted only once the copy there is whole; when the data folder
// had its own, the program folder's goes to pre-migration/program/ (beside the
// originals the conversions keep, which it must not take the place of).
void MoveIntoDataFolder(const std::string& source, const std::string& name) {
  if (!platform::FileExists(source)) return;
  const std::string target = DataPath(name);
  if (!platform::FileExists(target)) {
    platform::CopyFileIfMissing(source, target);
    if (platform::FileSize(target) != platform::FileSize(source)) {
      Log("%s not moved into the data folder: the copy failed", name.c_str());
      return;
    }
    if (!platform::DeleteFile(source)) Log("%s copied, but not deleted from the program folder", name.c_str());
    return;
  }
  const std::string kept = platform::JoinPath(platform::JoinPath(DataFolder, kPreMigrationFolder), "program");
  std::error_code ec;
  fs::create_directories(kept, ec);
  if (ec || !platform::MoveFile(source, platform::JoinPath(kept, name))) {
    Log("%s left in the program folder: the data folder has its own", name.c_str());
  }
}

// A name a file of the data folder may have: no folder part, not "." or "..".
bool IsBareName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos;
}

// ---- The folder migration ------------------------------------------------------------

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

constexpr char kOldInstallation[] = "program files (x86)";

bool HoldsOldInstallation(std::string_view value) {
  return LowerCase(value).find(kOldInstallation) != std::string::npos;
}

// A path of the old installation's media folder: its "media" folder under
// "Program Files (x86)".
bool HoldsOldMediaPath(std::string_view value) {
  const std::string lower = LowerCase(value);
  const size_t at = lower.find(kOldInstallation);
  if (at == std::string::npos) return false;
  const std::string rest = lower.substr(at);
  return rest.find("\\media\\") != std::string::npos || rest.find("/media/") != std::string::npos;
}

// The file name of a Windows or Linux path.
std::string BareName(std::string_view path) {
  const size_t cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

void CopyProgramFolder(const char* name) {
  const std::string source = platform::JoinPath(ProgramFolder, name);
  if (IsFolder(source) != 1) return;
  CopyOldFolderInto(source, platform::JoinPath(StationFolder, name));
}

std::string IniText(const char* section, const char* key, const std::string& ini) {
  char value[1024] = {};
  platform::GetIniString(section, key, "", value, sizeof value, ini);
  return value;
}

void RewriteSettingsPaths() {
  const std::string ini = MainIniPath();
  if (!platform::FileExists(ini)) return;
  platform::IniEdit edit;
  if (HoldsOldInstallation(IniText("logging", "location", ini))) {
    edit.Set(u"logging", u"location", platform::Cp1252ToU16(LogFolder));
  }
  const std::string strings = IniText("strings", "filename", ini);
  if (HoldsOldInstallation(strings)) {
    edit.Set(u"strings", u"filename", platform::Cp1252ToU16(platform::JoinPath(DataFolder, BareName(strings))));
  }
  if (!edit.empty() && !platform::WriteIniEdit(edit, ini)) Log("varnett.ini: the old installation's paths are kept");
}

void RewriteSoundPaths() {
  const std::string ini = SoundIniPath();
  if (!platform::FileExists(ini)) return;
  platform::IniEdit edit;
  for (const EventSoundKey& key : kEventSoundKeys) {
    const std::string value = IniText(kSoundSection, key.key, ini);
    if (!HoldsOldMediaPath(value)) continue;
    edit.Set(platform::Cp1252ToU16(kSoundSection), platform::Cp1252ToU16(key.key),
             platform::Cp1252ToU16(platform::JoinPath(MediaFolder, BareName(value))));
  }
  if (!edit.empty() && !platform::WriteIniEdit(edit, ini)) Log("sound.ini: the old installation's paths are kept");
}

// Copies source into target file by file; false on the first failure.
bool CopyTree(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return false;
  for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path to = target / it->path().filename();
    if (it->is_directory(ec)) {
      if (!CopyTree(it->path(), to)) return false;
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    if (fs::exists(to, ec)) {
      Log("%s kept: the station folder has its own", to.string().c_str());
      continue;
    }
    // Whole or not at all, so that a start killed here finds no half file.
    if (!platform::CopyFileIfMissing(it->path().string(), to.string())) return false;
  }
  return !ec;
}

// Whether one of the two folders lies within the other.
bool Overlap(const std::string& a, const std::string& b) {
  std::error_code ec;
  const fs::path x = fs::weakly_canonical(a, ec);
  const fs::path y = fs::weakly_canonical(b, ec);
  if (ec) return true;
  auto within = [](const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
      if (i == inner.end() || *i != *o) return false;
    }
    return true;
  };
  return within(x, y) || within(y, x);
}

}  // namespace

// ---- Bytes to bytes -------------------------------------------------------------

std::optional<std::string> ConvertBaseBytes(std::string_view old, const SYSTEMTIME& utcNow, std::vector<int>* applied) {
  std::string out;
  if (!ConvertBaseBytesInto(old, utcNow, out, applied)) return std::nullopt;
  return out;
}

bool ConvertBaseBytesInto(std::string_view old, const SYSTEMTIME& utcNow, std::string& out, std::vector<int>* applied) {
  const size_t n = old.size();
  if (n < kShortestBaseFile || n >= kBase) return false;
  auto ran = [&](int row) {
    if (applied != nullptr) applied->push_back(row);
  };
  // The layout grows first, lowest offset first, each on the result before it.
  GrowingRecord grown(old, out);
  if (n <= 98324) {
    for (size_t k = 0; k < 20; ++k) grown.Insert(87204 + k * 344 + 288, 56);
    ran(1);
  } else if (n <= 2126100) {
    for (size_t k = 0; k < 20; ++k) grown.Insert(87204 + k * 344 + 305, 8);
    ran(2);
  }
  if (n < 2391564) {
    grown.Insert(99188, 4);
    for (size_t k = 0; k < 10; ++k) grown.Insert(1457072 + k * sizeof(MassNotificationGroup) + 4, 4);
    ran(4);
  }
  const bool narrowChannels = n <= 2259980;
  if (narrowChannels) {
    for (size_t k = 0; k < kChannelCount; ++k) grown.Insert(2126354 + k * sizeof(ChannelSettings) + 19, 2);
  }
  grown.Finish();
  auto* rec = reinterpret_cast<BaseRecord*>(out.data());
  if (narrowChannels) {
    for (ChannelSettings& channel : rec->channels) {
      channel.fsk = 1;
      channel.flags |= kChannelFlagDuotone;
    }
    ran(3);
  }
  if (n == 87164) {
    MarkAlarmKinds(*rec, 20);
    ran(5);
  }
  if (n < 87164) {
    std::memcpy(rec->legacyAlarms, rec->legacyAlarmsA, sizeof rec->legacyAlarmsA);
    MarkAlarmKinds(*rec, 3);
    if (rec->securityCode == 0) rec->securityCode = 0xFFFF;
    ran(6);
  }
  if (n < 92964) {
    for (size_t k = 0; k < 20; ++k) {
      std::memcpy(rec->legacyHotKeys[k], rec->legacyHotKeysA[k], sizeof rec->legacyHotKeysA[k]);
      std::memset(rec->legacyHotKeys[k] + 268, 0, 20);
    }
    ran(7);
  }
  if (n < 98876) {
    CopyText(rec->legacyChannelModeName2, sizeof rec->legacyChannelModeName2, rec->legacyChannelModeName,
             sizeof rec->legacyChannelModeName);
    ran(8);
  }
  if (n < 2126388) {
    ChannelSettings& first = rec->channels[0];
    CopyText(first.legacyModeName, sizeof first.legacyModeName, rec->legacyChannelModeName2,
             sizeof rec->legacyChannelModeName2);
    CopyText(first.comPort, sizeof first.comPort, rec->legacyComPortName, sizeof rec->legacyComPortName);
    first.fsk = 1;
    for (size_t k = 1; k < kChannelCount; ++k) {
      CopyText(rec->channels[k].legacyModeName, sizeof rec->channels[k].legacyModeName, "Disabled", 9);
    }
    ran(9);
  }
  if (n < 2254928) {
    for (size_t k = 0; k < 20; ++k) {
      std::memcpy(rec->mapSites[k].rtu, rec->legacyMapSites[k].rtu, sizeof rec->legacyMapSites[k].rtu);
      std::memcpy(rec->mapSites[k].x, rec->legacyMapSites[k].x, sizeof rec->legacyMapSites[k].x);
      std::memcpy(rec->mapSites[k].y, rec->legacyMapSites[k].y, sizeof rec->legacyMapSites[k].y);
    }
    ran(10);
  }
  if (n < 2259948) {
    BuildPollTimes(*rec, utcNow);
    ran(11);
  }
  if (n < 2286052) {
    rec->ipServerKind = 1;
    for (size_t code = 1; code <= 50; ++code) {
      PutFunctionName(*rec, code,
                      platform::Cp1252ToU16(platform::FieldText(rec->legacyCodeNames[code - 1], sizeof rec->legacyCodeNames[0])));
    }
    for (ChannelSettings& channel : rec->channels) {
      char* colon = static_cast<char*>(std::memchr(channel.comPort, ':', sizeof channel.comPort));
      if (colon != nullptr) std::memset(colon, 0, channel.comPort + sizeof channel.comPort - colon);
      channel.mode = ModeOfLegacyName(channel.legacyModeName, sizeof channel.legacyModeName);
    }
    ran(12);
  }
  if (n < 2389984) {
    for (size_t code = 51; code <= 200; ++code) {
      std::u16string text;  // "%d -"
      AppendDecimal(text, code);
      text += u" -";
      PutFunctionName(*rec, code, text);
    }
    ran(13);
  }
  if (n < 2393612) {
    std::memset(reinterpret_cast<char*>(rec) + 2391564, 0, 2048);
    SplitFunctionNames(*rec);
    ran(14);
  }
  return true;
}

int32_t OpcodeNumber(std::string_view text, bool orvalentNx) {
  struct Entry {
    std::string_view text;  // its length known, not measured at every comparison
    int32_t number;
    bool contains;
  };
  static constexpr Entry kTableA[] = {
      {"ARM", 0, false},           {"DISARM", 1, false},          {"WAIL", 2, false},
      {"PULSED WAIL", 3, false},   {"ALT WAIL", 4, false},        {"STEADY", 5, false},
      {"PULSED STEADY", 6, false}, {"ALT STEADY", 7, false},      {"AUXILIARY", 8, false},
      {"DIGITAL VOICE", 9, true},  {"DYNAMIC VOICE", 10, false},  {"PA OUTPUT", 11, false},
      {"PLAY RECORDED PA", 12, false}, {"QUIET TEST", 13, false}, {"CANCEL", 14, false},
      {"REPORT", 15, false},       {"MASTER RESET", 16, false},   {"PLUS PHASE", 17, false},
      {"MINUS PHASE", 18, false},  {"PHASE OFF", 19, false},      {"LOW POWER MODE", 20, false},
      {"HI POWER MODE", 21, false}, {"POWER", 22, true},          {"DELAY", 23, true},
      {"AZ", 24, true},            {"RECORD PA", 25, false},      {"ZONE A", 26, false},
      {"ZONE B", 27, false},       {"ZONE C", 28, false},         {"ZONE D", 29, false},
      {"RELAY #1 ON", 30, false},  {"RELAY #1 OFF", 31, false},   {"RELAY #2 ON", 32, false},
      {"RELAY #2 OFF", 33, false}, {"RELAY #3 ON", 34, false},    {"RELAY #3 OFF", 35, false},
      {"RELAY #4 ON", 36, false},  {"RELAY #4 OFF", 37, false},   {"RELAY #1 LATCH", 38, false},
      {"RELAY #2 LATCH", 39, false}, {"RELAY #3 LATCH", 40, false}, {"RELAY #4 LATCH", 41, false},
      {"REPEAT START", 42, true},  {"REPEAT END", 43, false},
  };
  static constexpr Entry kTableB[] = {
      {"ARM", 0, false},           {"DISARM", 1, false},         {"WAIL", 2, false},
      {"PULSED WAIL", 3, false},   {"ALT WAIL", 4, false},       {"STEADY", 5, false},
      {"PULSED STEADY", 6, false}, {"ALT STEADY", 7, false},     {"AUXILIARY", 8, false},
      {"DIGITAL VOICE", 9, true},  {"DYNAMIC VOICE", 10, false}, {"QUIET TEST", 11, false},
      {"CANCEL", 12, false},       {"MASTER RESET", 13, false},  {"PHASE OFF", 14, false},
      {"LOW POWER MODE", 15, false}, {"HI POWER MODE", 16, false}, {"POWER", 17, true},
      {"DELAY", 18, true},         {"RELAY #1 ON", 21, false},   {"RELAY #1 OFF", 22, false},
      {"RELAY #2 ON", 23, false},  {"RELAY #2 OFF", 24, false},  {"RELAY 1", 19, false},
      {"RELAY 2", 20, false},      {"REPEAT START", 25, true},   {"REPEAT END", 26, false},
  };
  auto match = [&](const auto& table) -> int32_t {
    if (text.empty()) return -1;  // no entry is empty: the usual end of a function's commands
    for (const Entry& e : table) {
      if (e.contains ? text.find(e.text) != std::string_view::npos : text == e.text) return e.number;
    }
    return -1;
  };
  return orvalentNx ? match(kTableB) : match(kTableA);
}

size_t OldRtuRecordSize(int64_t size, uint32_t count) {
  if (size <= 0 || size % static_cast<int64_t>(kRtu) == 0 || count < 1) return 0;
  if (size % count != 0) return 0;
  const int64_t record = size / count;
  return record >= static_cast<int64_t>(kShortestOldRtuRecord) && record < static_cast<int64_t>(kRtu)
             ? static_cast<size_t>(record)
             : 0;
}

std::string RebuildRtuBytes(std::string_view old, size_t recordSize) {
  std::string out;
  RebuildRtuBytesInto(old, recordSize, out);
  return out;
}

void RebuildRtuBytesInto(std::string_view old, size_t recordSize, std::string& out) {
  out.clear();
  if (recordSize < kShortestOldRtuRecord || recordSize >= kRtu) return;
  const size_t count = old.size() / recordSize;
  out.resize(count * kRtu, '\0');
  for (size_t i = 0; i < count; ++i) {
    const char* from = old.data() + i * recordSize;
    char* to = out.data() + i * kRtu;
    if (recordSize >= kWholeOldRtuRecord) {
      std::memcpy(to, from, recordSize);
    } else {
      std::memcpy(to, from, 35);
      std::memcpy(to + offsetof(RtuRecord, stationAddress), from + 35, 31);
      std::memcpy(to + offsetof(RtuRecord, autoStatusReporting), from + 66, recordSize - 66);
    }
  }
}

platform::IniEdit RtuExportEdit(std::string_view rebuilt) {
  platform::IniEdit edit;
  auto record = std::make_unique<RtuRecord>();
  for (size_t i = 0; i < rebuilt.size() / kRtu; ++i) {
    std::memcpy(record.get(), rebuilt.data() + i * kRtu, kRtu);
    ExportRecord(*record, static_cast<uint32_t>(i + 1), edit);
  }
  return edit;
}

// ---- The steps -------------------------------------------------------------------

int32_t IsFolder(const std::string& path) { return platform::FolderExists(path) ? 1 : 0; }

int32_t CopyOldFolderInto(const std::string& source, const std::string& target) {
  std::error_code ec;
  const bool copied = fs::is_directory(source, ec) && !Overlap(source, target) && CopyTree(source, target);
  if (copied) return 1;
  LOG_ERROR("Error moving data folder to ProgramData");
  platform::MessageBoxU16(MainWindow, u_strings[kTextMigrationError], u_strings[kTextWarning], MB_ICONEXCLAMATION);
  return 0;
}

void MigrateDataFolder() {
  const std::string marker = platform::JoinPath(platform::JoinPath(StationFolder, "data"), "migration.txt");
  // The marker gets its text once the copies are done: an empty one is a
  // migration killed before its end, taken up again (the copy keeps what the
  // station folder has).
  const int64_t markerSize = platform::FileSize(marker);
  if (markerSize > 0) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[64];
  std::snprintf(text, sizeof text, "Data migration attempted on %02d/%02d/%02d %02d:%02d:%02d", now.wMonth, now.wDay,
                now.wYear % 100, now.wHour, now.wMinute, now.wSecond);
  std::error_code ec;
  fs::create_directories(platform::JoinPath(StationFolder, "data"), ec);
  // Made first, so that the migration runs once per station folder.
  if (markerSize < 0 && !platform::WriteNewFile(marker, "", 0644)) return;
  CopyProgramFolder("data");
  RewriteSettingsPaths();
  CopyProgramFolder("templates");
  CopyProgramFolder("media");
  RewriteSoundPaths();
  CopyProgramFolder("firmware");
  CopyProgramFolder("logs");
  if (!platform::WriteFileAtomic(marker, text)) LOG_ERROR("migration.txt not written");
}

void MoveFirstRunFiles() {
  static constexpr const char* kFirstRunFiles[] = {
      "rtu.dat",   "base.dat",   "mapping.dat", "alarmlog.dat",        "u2008",       "tts.txt",
      "voice.txt", "alarms.dat", "hotkey.dat",  "zone.dat",            "ActivationMenu.ini", "ioboard.dat",
      "rtu_grid.dat", "serverlist.dat", "sound.dat", "polllog.dat"};
  for (const char* name : kFirstRunFiles) MoveIntoDataFolder(platform::ResolveDataPath(ProgramFolder, name), name);
  for (const std::string& name : platform::ListFiles(ProgramFolder, "alarmlog*.dat")) {
    MoveIntoDataFolder(platform::JoinPath(ProgramFolder, name), name);
  }
  const std::string events = DataPath("eventmenu.ini");
  const std::string assist = DataPath("alertassist.ini");
  if (platform::FileExists(events) && !platform::FileExists(assist) && platform::CopyFileIfMissing(events, assist)) {
    platform::DeleteFile(events);
  }
  for (const std::string& name : platform::ListFiles(ProgramFolder, "*.cvnc")) {
    MoveIntoDataFolder(platform::JoinPath(ProgramFolder, name), name);
  }
}

int32_t DeleteDataFiles(const char* folder) {
  int32_t failed = 0;
  const std::string dir = folder;
  auto remove = [&](const std::string& name) {
    if (!platform::DeleteFile(platform::JoinPath(dir, name))) ++failed;
  };
  const std::string users = platform::FindFileNoCase(dir, "u2008");
  if (!users.empty()) remove(users);
  for (const char* pattern : {"*.dat", "*.ini", "*.txt"}) {
    for (const std::string& name : platform::ListFiles(dir, pattern)) remove(name);
  }
  return failed;
}

void MoveEncryptionKey() {
  if (ActiveSettings == nullptr) return;
  const uint8_t* legacy = ActiveSettings->legacyLinkKey;
  // An all-zero key is no key: the installation's default key applies.
  if (std::all_of(legacy, legacy + sizeof ActiveSettings->legacyLinkKey, [](uint8_t b) { return b == 0; })) return;
  const std::string ini = MainIniPath();
  if (ini.empty()) return;
  char stored[256] = {};
  platform::GetIniString("encryption", "key", "", stored, sizeof stored, ini);
  if (stored[0] != '\0') {
    const int32_t plain = DecipherSecret(stored);
    const bool empty = plain == 1;
    OPENSSL_cleanse(stored, sizeof stored);
    if (!empty) return;
  }
  char key[256] = {};
  for (size_t i = 0; i < sizeof ActiveSettings->legacyLinkKey; ++i) {
    const size_t at = std::strlen(key);
    std::snprintf(key + at, sizeof key - at, i == 0 ? "%03d" : "-%03d", legacy[i]);
  }
  if (EncipherSecret(key) == 0) {
    OPENSSL_cleanse(key, sizeof key);
    Log("the legacy link key is not moved: it cannot be stored protected");
    return;
  }
  platform::IniEdit edit;
  edit.Set(u"encryption", u"key", platform::Cp1252ToU16(key));
  edit.Set(u"encryption", u"mode", u"legacy");
  OPENSSL_cleanse(key, sizeof key);
  if (!platform::WriteIniEdit(edit, ini)) Log("the legacy link key is not moved: varnett.ini cannot be written");
}

void ConvertDataFiles() {
  const std::string path = platform::ResolveDataPath(DataFolder, "base.dat");
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    char text[64];
    std::snprintf(text, sizeof text, "file error 0x%x\n", static_cast<unsigned>(errno));
    FailBaseFile(text);
    return;
  }
  ::close(fd);
  // A current record, as at every start, is read once, straight into the
  // settings in use; only a file of another size is read whole to convert it.
  size_t n = kBase;
  if (platform::FileSize(path) != static_cast<int64_t>(kBase) ||
      platform::ReadAt(path, 0, StartupSettings, kBase) != static_cast<int64_t>(kBase)) {
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes) || bytes.size() < kShortestBaseFile) {
      char text[96];
      std::snprintf(text, sizeof text, "base.dat holds %zu bytes, too few for a settings record", bytes.size());
      FailBaseFile(text);
      return;
    }
    n = std::min(bytes.size(), static_cast<size_t>(kBase));
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    std::optional<std::string> converted = ConvertBaseBytes(bytes, utc);
    if (!converted.has_value() && bytes.size() > kBase) converted = bytes.substr(0, kBase);  // cut once kept
    if (converted.has_value()) {
      auto* rec = reinterpret_cast<BaseRecord*>(converted->data());
      if (rec->extendedRange == 1) rec->extendedRange = 0;
      if (!ReplaceConvertedFile(path, *converted)) {
        FailBaseFile("base.dat cannot be converted");
        return;
      }
      bytes = std::move(*converted);
    }
    std::memcpy(StartupSettings, bytes.data(), kBase);
    OPENSSL_cleanse(bytes.data(), bytes.size());
  }
  std::memcpy(ActiveSettings, StartupSettings, kBase);
  if (n < kBase) {
    if (n < 2286052) {
      ConvertTextFileToUtf16("PAMessage.txt", "tts.txt");
      ConvertSystemLogFiles();
      ConvertZoneFile();
      ConvertSystemAlarmFile(1);
    }
    MoveEncryptionKey();
    ConvertUserFile();
    ConvertOrvalentIni();
    if (n < 2126388) ConvertAlarmFile(1);
  } else {
    MoveEncryptionKey();
    if (StartupSettings->extendedRange == 1) {
      StartupSettings->extendedRange = 0;
      ActiveSettings->extendedRange = 0;
      write_base(&ActiveSettings);
    }
  }
  // The conversions of every start, each a no-op on current files.
  ConvertTextFileToUtf16(kVoiceFileName, kVoiceFileName);
  CreateClientAccessList();
  ConvertSystemAlarmFile(0);
  ConvertTemplatesFile();
  WriteVersionSetting();
  ConvertAlarmFile(0);
  ConvertAlertAssistIni();
  const std::string ioBoard = DataPath("ioboard.dat");
  if (platform::FileExists(ioBoard)) platform::MoveFile(ioBoard, DataPath("ioboard.dat1"));
}

void MoveMapBitmaps() {
  if (ActiveSettings == nullptr) return;
  for (const auto& field : ActiveSettings->mapNames) {
    const std::string name = platform::FieldText(field, sizeof field);
    if (name.empty()) break;
    // The names come from the settings record, which a peer may send.
    if (!IsBareName(name)) {
      Log("map picture \"%s\" skipped: not a file name", name.c_str());
      continue;
    }
    const std::string file = name + ".bmp";
    MoveIntoDataFolder(platform::ResolveDataPath(ProgramFolder, file), file);
  }
}

int32_t ConvertRtuFile(HWND mainWindow) {
  const std::string path = platform::ResolveDataPath(DataFolder, "rtu.dat");
  if (RtuCount >= 1 && !platform::FileExists(path)) {
    if (!platform::CopyFileIfMissing(DefaultFileSource(kDefaultRtuFile), path)) LOG_ERROR("rtu.dfl not copied");
  }
  const int64_t size = platform::FileSize(path);
  if (size > 0 && size % static_cast<int64_t>(kRtu) != 0) {
    const size_t recordSize = OldRtuRecordSize(size, RtuCount);
    if (recordSize == 0) {
      // Resizing it as current records would scramble every record.
      char text[128];
      std::snprintf(text, sizeof text, "rtu.dat of %lld bytes is no file of %u RTU records and is left as it is",
                    static_cast<long long>(size), RtuCount);
      LOG_ERROR(text);
      platform::MessageBoxU16(mainWindow, platform::Cp1252ToU16(text), u_strings[kTextErrorCaption], MB_ICONSTOP);
      return 1;
    }
    platform::CriticalSectionLock lock(RtuFileLock);
    std::string old;
    if (!platform::ReadWholeFile(path, old)) {
      LOG_ERROR("rtu.dat cannot be read for its conversion");
      return 1;
    }
    const std::string rebuilt = RebuildRtuBytes(old, recordSize);
    // rtu.ini first: a start stopped before rtu.dat is replaced exports again.
    if (recordSize < kExportedOldRtuRecord) {
      platform::CriticalSectionLock iniLock(RtuIniLock);
      const std::string ini = platform::ResolveDataPath(DataFolder, "rtu.ini");
      if (!KeepOriginalFile(ini) || !platform::WriteIniEdit(RtuExportEdit(rebuilt), ini)) {
        LOG_ERROR("rtu.dat not converted: rtu.ini cannot be written");
        return 1;
      }
    }
    if (!ReplaceConvertedFile(path, rebuilt)) return 1;
  }
  SyncRtuFile();
  return 1;
}
