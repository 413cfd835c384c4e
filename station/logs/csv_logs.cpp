#include "station/logs/csv_logs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "station/core/error_log.h"
#include "station/core/half_float.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/text_helpers.h"
#include "station/logs/csv_log_settings.h"
#include "station/logs/log_helpers.h"
#include "station/logs/status_formatter_table.h"
#include "station/core/rtu_ini.h"

namespace {

constexpr const char* kModule = "log";
constexpr size_t kTextBytes = 10000;  // 5,000 UTF-16 units per header and per line

platform::CriticalSection SystemCsvLock, RtuCsvLock, BatteryCsvLock, ChargerCsvLock;

// UI texts of the column titles and values.
constexpr int kNumber = 644, kDate = 373, kTime = 154, kCode = 849, kDescription = 215;
constexpr int kRtuNumber = 405, kName = 85, kAddress = 167, kBussStatus = 1177;
constexpr int kPass = 440, kFail = 441, kOn = 341, kOff = 342;

enum class Rotation { kDisabled, kDaily, kMonthly, kYearly, kSingle };

Rotation ReadMode(CsvLog log) {
  char value[64];
  platform::GetIniString("logging", CsvLogModeKey(log), "disabled", value, sizeof value, DataFolder, "varnett.ini");
  if (platform::EqualsNoCase(value, "disabled")) return Rotation::kDisabled;
  if (platform::EqualsNoCase(value, "daily")) return Rotation::kDaily;
  if (platform::EqualsNoCase(value, "monthly")) return Rotation::kMonthly;
  if (platform::EqualsNoCase(value, "yearly")) return Rotation::kYearly;
  return Rotation::kSingle;
}

// <location>/<stem>[_yyyy[-mm[-dd]]].csv
std::string FileName(const std::string& stem, Rotation mode, const SYSTEMTIME& now) {
  char name[256];
  switch (mode) {
    case Rotation::kDaily:
      std::snprintf(name, sizeof name, "%s_%04d-%02d-%02d.csv", stem.c_str(), now.wYear, now.wMonth, now.wDay);
      break;
    case Rotation::kMonthly:
      std::snprintf(name, sizeof name, "%s_%04d-%02d.csv", stem.c_str(), now.wYear, now.wMonth);
      break;
    case Rotation::kYearly:
      std::snprintf(name, sizeof name, "%s_%04d.csv", stem.c_str(), now.wYear);
      break;
    default:
      std::snprintf(name, sizeof name, "%s.csv", stem.c_str());
      break;
  }
  return platform::JoinPath(CsvLogLocation(), name);
}

// The header and the line being built; each piece goes in only when it fits.
// Both buffers are kept by the thread for its next line (a line built within
// another takes its own): two 10 KB buffers made and zeroed at every line cost
// more than most lines. A line starts from two empty texts; what lies past a
// text's end is never read or written out.
thread_local std::unique_ptr<char16_t[]> spareHeader, spareLine;

std::unique_ptr<char16_t[]> TextBuffer(std::unique_ptr<char16_t[]>& spare) {
  std::unique_ptr<char16_t[]> buffer = spare != nullptr ? std::move(spare)
                                                       : std::unique_ptr<char16_t[]>(new (std::nothrow) char16_t[kTextBytes / 2]);
  if (buffer != nullptr) buffer[0] = 0;
  return buffer;
}

void KeepTextBuffer(std::unique_ptr<char16_t[]>& spare, std::unique_ptr<char16_t[]> buffer) {
  if (spare == nullptr) spare = std::move(buffer);
}

// Each text's length is kept as pieces go in, so that a piece is added
// without measuring the text again; a formatter that wrote into the texts
// itself leaves them to be measured (Measure). A piece goes in up to its first
// NUL and only when it fits with its terminator and a unit to spare, as with
// SafeWcsCat.
struct Texts {
  std::unique_ptr<char16_t[]> header = TextBuffer(spareHeader);
  std::unique_ptr<char16_t[]> line = TextBuffer(spareLine);
  size_t headerLength = 0, lineLength = 0;
  Texts() = default;
  Texts(const Texts&) = delete;
  Texts& operator=(const Texts&) = delete;
  ~Texts() {
    KeepTextBuffer(spareHeader, std::move(header));
    KeepTextBuffer(spareLine, std::move(line));
  }
  bool ok() const { return header != nullptr && line != nullptr; }
  void Title(std::u16string_view text) { Add(header.get(), headerLength, text); }
  void Value(std::u16string_view text) { Add(line.get(), lineLength, text); }
  void Measure() {
    headerLength = platform::U16Length(header.get(), kTextBytes / 2);
    lineLength = platform::U16Length(line.get(), kTextBytes / 2);
  }
  static void Add(char16_t* dest, size_t& length, std::u16string_view text) {
    if (length >= kTextBytes / 2) return;  // not terminated inside its buffer
    const size_t units = std::min(text.find(u'\0'), text.size());
    if (2 * (length + units) + 2 >= kTextBytes) return;
    std::memcpy(dest + length, text.data(), units * sizeof(char16_t));
    length += units;
    dest[length] = 0;
  }
};

// Writes all of the bytes to fd, going on after a partial write; stops at an error.
void WriteAll(int fd, const void* bytes, size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += n;
    size -= static_cast<size_t>(n);
  }
}

// Builds one line into texts (the header only when wanted). False when there
// is no line to write (a formatter that emptied its texts).
using LineBuilder = bool (*)(const void* context, const SYSTEMTIME& now, Texts& texts);

// Builds the line, then opens the log file (creating it with the byte-order
// mark), writes the header when the file holds nothing but the mark, then the
// line. A builder that gives no line leaves the file untouched. The caller
// holds the log's lock.
void AppendLine(const std::string& path, const void* context, LineBuilder build,
                const SYSTEMTIME& now) {
  Texts texts;
  if (!texts.ok()) {
    LogError("memory allocation error", __LINE__, kModule);
    return;
  }
  if (!build(context, now, texts)) return;
  texts.Title(u"\r\n");
  texts.Value(u"\r\n");
  // Opened for appending as the C library's "ab" opens (created with mode
  // 0666 less the umask), and written without its buffer: each text in one
  // write from where it is.
  const bool existed = platform::FileExists(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (fd < 0) {
    char message[64];
    std::snprintf(message, sizeof message, "file error 0x%x\n", static_cast<unsigned>(errno));
    LogError(message, __LINE__, kModule);
    return;
  }
  if (!existed) WriteAll(fd, "\xFF\xFE", 2);
  const bool wantHeader = ::lseek(fd, 0, SEEK_END) == 2;
  if (wantHeader) WriteAll(fd, texts.header.get(), 2 * platform::U16Length(texts.header.get()));
  WriteAll(fd, texts.line.get(), 2 * platform::U16Length(texts.line.get()));
  ::close(fd);
}

// Reads the mode; for an enabled log takes its lock, names its file and appends the line.
void WriteLog(CsvLog log, platform::CriticalSection& lock, const std::string& stem, const void* context,
              LineBuilder build) {
  const Rotation mode = ReadMode(log);
  if (mode == Rotation::kDisabled) return;
  platform::CriticalSectionLock hold(lock);
  SYSTEMTIME now;
  GetLocalTime(&now);
  AppendLine(FileName(stem, mode, now), context, build, now);
}

std::u16string Wide(const std::string& text) { return platform::Cp1252ToU16(text); }

std::u16string StampText(const SYSTEMTIME& now) {
  return platform::FormatW(u"%02d-%02d-%04d %02d:%02d:%02d\t", now.wMonth, now.wDay, now.wYear, now.wHour,
                           now.wMinute, now.wSecond);
}

std::u16string Tabbed(const char16_t* text) { return platform::FormatW(u"%s\t", text); }
const char16_t* PassFail(bool fail) { return UiText(fail ? kFail : kPass); }

// rtu.ini key of the RTU, tabs replaced by blanks.
std::u16string RtuIniText(const RtuRecord& rec, const char16_t* key) {
  char16_t value[512];
  AccessRtuIni(0, RtuNumber(rec), key, value, sizeof value);
  ReplaceWideChar(value, u'\t', u' ');
  return value;
}

// The columns the battery and charger logs begin with, up to the bus status;
// false when the bus status is Fail (the line ends there).
bool BussColumns(const RtuRecord& rec, const SYSTEMTIME& now, Texts& t, size_t statusOffset) {
  t.Title(platform::FormatW(u"%s %s\t", UiText(kDate), UiText(kTime)));
  t.Title(Tabbed(UiText(kRtuNumber)));
  t.Title(Tabbed(UiText(kName)));
  t.Title(Tabbed(UiText(kAddress)));
  t.Title(Tabbed(UiText(kBussStatus)));
  t.Value(StampText(now));
  t.Value(platform::FormatW(u"%03d\t", RtuNumber(rec)));
  t.Value(RtuIniText(rec, u"Name") + u"\t");
  t.Value(RtuIniText(rec, u"Address") + u"\t");
  const bool good = (RtuByte(rec, statusOffset) & 0x02) != 0;
  t.Value(Tabbed(PassFail(!good)));
  return good;
}

bool SystemLine(const void* context, const SYSTEMTIME&, Texts& t) {
  const auto& rec = *static_cast<const SystemLogRecord*>(context);
  t.Title(platform::FormatW(u"%s\t%s %s\t%s\t%s", UiText(kNumber), UiText(kDate), UiText(kTime), UiText(kCode),
                            UiText(kDescription)));
  char16_t text[51] = {};
  platform::CopyU16(text, sizeof text, platform::FieldTextU16(rec.text, 50));
  ReplaceWideChar(text, u'\t', u' ');
  t.Value(platform::FormatW(u"%07d\t%s %s\t%03d\t%s",
                            platform::ParseInt(platform::FieldText(rec.sequence, sizeof rec.sequence)),
                            Wide(platform::FieldText(rec.date, sizeof rec.date)),
                            Wide(platform::FieldText(rec.time, sizeof rec.time)), rec.eventCode, text));
  return true;
}

struct RtuContext {
  const RtuRecord* rec;
  StatusFormatter formatter;
};

// A formatter whose texts did not fit empties both: then there is no line.
bool RtuLine(const void* context, const SYSTEMTIME& now, Texts& t) {
  const auto& c = *static_cast<const RtuContext*>(context);
  t.Title(platform::FormatW(u"%s %s\t", UiText(kDate), UiText(kTime)));
  t.Value(StampText(now));
  c.formatter(nullptr, 3, c.rec, nullptr, t.header.get(), t.line.get());
  t.Measure();
  return t.header[0] != 0 && t.line[0] != 0;
}

struct BatteryContext {
  const RtuRecord* rec;
  uint32_t index;
};

bool BatteryLine(const void* context, const SYSTEMTIME& now, Texts& t) {
  const auto& c = *static_cast<const BatteryContext*>(context);
  const RtuRecord& rec = *c.rec;
  const bool good = BussColumns(rec, now, t, 27993);
  // Titles 1142 and 1126..1138, each with a tab; the last title (1139) without.
  t.Title(Tabbed(UiText(1142)));
  for (int title = 1126; title <= 1129; ++title) t.Title(Tabbed(UiText(title)));
  t.Title(Tabbed(UiText(1130)));
  t.Title(Tabbed(UiText(647)));
  for (int title = 1131; title <= 1138; ++title) t.Title(Tabbed(UiText(title)));
  t.Title(UiText(1139));
  if (!good) return true;

  const size_t block = 27891 + 12 * c.index;
  auto bit = [&](size_t byte, int n) { return (RtuByte(rec, block + byte) >> n & 1) != 0; };
  t.Value(platform::FormatW(u"%d\t", c.index + 1));
  t.Value(platform::FormatW(u"%d%%\t", RtuByte(rec, block + 3)));
  t.Value(platform::FormatW(u"%d%%\t", RtuByte(rec, block + 4)));
  t.Value(platform::FormatW(u"%d mV\t", RtuU16(rec, block + 5)));
  t.Value(platform::FormatW(u"%d\t", RtuU16(rec, block + 7)));
  t.Value(platform::FormatW(u"%d C\t", RtuSignedByte(rec, block + 9)));
  t.Value(platform::FormatW(u"%03.1f A\t", RtuI16(rec, block + 10) / 10.0));
  static constexpr std::pair<size_t, int> kAlarmBits[] = {{0, 7}, {0, 5}, {0, 4}, {0, 1},
                                                          {1, 6}, {1, 5}, {1, 4}, {1, 1}};
  for (const auto& [byte, n] : kAlarmBits) t.Value(Tabbed(PassFail(bit(byte, n))));
  t.Value(UiText(bit(2, 5) ? kOn : kOff));
  return true;
}

bool ChargerLine(const void* context, const SYSTEMTIME& now, Texts& t) {
  const RtuRecord& rec = *static_cast<const RtuRecord*>(context);
  const bool good = BussColumns(rec, now, t, 27960);
  // Software Version, the eight measurements, Charge State, the twelve flags.
  static constexpr int kTitles[] = {1143, 1144, 1145, 814,  1146, 1147, 1148, 1149, 1150, 1151, 1161,
                                    1162, 1163, 1164, 1165, 1166, 1167, 1168, 1169, 1170, 1171, 1172};
  for (int title : kTitles) t.Title(Tabbed(UiText(title)));
  if (!good) return true;

  const uint16_t version = RtuU16(rec, 27939);
  t.Value(platform::FormatW(u"%d\t", (version >> 12 & 0xF) * 1000 + (version >> 8 & 0xF) * 100 +
                                         (version >> 4 & 0xF) * 10 + (version & 0xF)));
  // Array voltage and current, battery voltage and current, load voltage and
  // current, heatsink and ambient temperature.
  static constexpr size_t kHalfValues[] = {27945, 27941, 27943, 27951, 27947, 27949, 27953, 27955};
  for (size_t offset : kHalfValues) {
    t.Value(platform::FormatW(u"%.2f\t", static_cast<double>(HalfToFloat(RtuU16(rec, offset)))));
  }
  const uint8_t state = RtuByte(rec, 27957);
  t.Value(state <= 8 ? Tabbed(UiText(1152 + state)) : std::u16string(u"\t"));
  const uint16_t flags = RtuU16(rec, 27958);
  for (int n = 0; n < 12; ++n) t.Value(Tabbed(PassFail((flags >> n & 1) != 0)));
  return true;
}

struct Family {
  const char* kind;
  StatusFormatterSlot slot;
};

// The unit family of a unit type; the first rule that applies wins.
const Family* FamilyOf(std::string_view type) {
  using S = StatusFormatterSlot;
  static constexpr Family kKt{"kt", S::kController}, kYd{"yd", S::kVoiceSiren}, kBase{"base", S::kBase},
      kOrvalent{"orvalent", S::kOrvalent}, kRepeater{"kt_repeater", S::kRepeater}, kNx400{"nx400", S::kNx400},
      kNxbru{"nxbru", S::kNxbru}, kDmr{"dmr800", S::kSatelliteTerminal};
  if (Contains(type, "KTW") && type != "KTW Repeater") return &kKt;
  if (Contains(type, "Whelen")) return &kKt;
  if (type.starts_with("YD") || type.starts_with("TQ") || type == "HAXL*408N" || type == "HUXL") return &kYd;
  if (type.starts_with("BASE")) return &kBase;
  if (type == "Orvalent-NX" || type == "Orvalent-PA") return &kOrvalent;
  if (type == "KTW Repeater") return &kRepeater;
  if (type == "Orvalent-NX400" || type == "Orvalent-NX35" || type == "LN300") return &kNx400;
  if (type == "Orvalent-NXBRU") return &kNxbru;
  if (type == "DIV-800") return &kDmr;
  return nullptr;
}

}  // namespace

void InitLogLocks(int8_t create) {}

void ReplaceWideChar(char16_t* text, char16_t ch, char16_t replacement) {
  if (text == nullptr) return;
  for (; *text != 0; ++text) {
    if (*text == ch) *text = replacement;
  }
}

const char* RtuLogKind(const char* unitType) {
  const Family* family = FamilyOf(unitType != nullptr ? unitType : "");
  return family != nullptr ? family->kind : nullptr;
}

void WriteSystemLogCsv(const SystemLogRecord& rec) {
  WriteLog(CsvLog::kSystem, SystemCsvLock, "systemlog", &rec, SystemLine);
}

void LogRtuStatus(const RtuRecord& rec) {
  // A unit type of no known family has no status columns: nothing is written.
  // A family whose formatter is not registered writes nothing either.
  const Family* family = FamilyOf(RtuUnitType(rec));
  if (family == nullptr) return;
  const StatusFormatter formatter = RegisteredStatusFormatter(family->slot);
  if (formatter == nullptr) return;
  const RtuContext context{&rec, formatter};
  WriteLog(CsvLog::kRtu, RtuCsvLock, std::string("rtu_") + family->kind, &context, RtuLine);
}

void LogBattery(const RtuRecord& rec, uint32_t index) {
  if (index >= 4) return;
  const BatteryContext context{&rec, index};
  WriteLog(CsvLog::kBattery, BatteryCsvLock, "battery", &context, BatteryLine);
}

void LogCharger(const RtuRecord& rec) { WriteLog(CsvLog::kCharger, ChargerCsvLock, "charger", &rec, ChargerLine); }
