#include "station/logs/system_log.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/report_output.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/logs/csv_logs.h"
#include "station/logs/event_catalogue.h"
#include "station/logs/log_helpers.h"
#include "station/logs/notice_services.h"

std::atomic<uint32_t> AlarmLogSequence{0};
std::atomic<uint32_t> AlarmLogCount{0};
std::atomic<uint8_t> AlarmLogChanged{0};
std::atomic<uint32_t> UnackedEventPending{0};
std::atomic<uint8_t> LinePrinterLogging{0};
std::atomic<HWND> SystemLogWindow{nullptr};
std::atomic<HWND> CommandLogWindow{nullptr};
uint8_t AudibleAlarmOption = 0;

namespace {

constexpr const char* kModule = "system_log";
constexpr uint32_t kRecord = kSystemLogRecordSize;
constexpr uint32_t kLastSequence = 9999999;
constexpr int64_t kTrimAbove = 1000;  // records
constexpr int64_t kKeep = 500;        // records

std::string AlarmLogPath() { return DataFilePath("alarmlog.dat"); }

void FillNow(char* date, char* time) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%02u/%02u/%02u", now.wMonth % 100u, now.wDay % 100u, now.wYear % 100u);
  platform::CopyA(date, 9, text);
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", now.wHour % 100u, now.wMinute % 100u, now.wSecond % 100u);
  platform::CopyA(time, 9, text);
}

void FillDefaults(SystemLogRecord& rec) {
  FillNow(rec.date, rec.time);
  std::memcpy(rec.ackDate, "00/00/00", 9);
  std::memcpy(rec.ackTime, "00:00:00", 9);
}

uint32_t SequenceOf(const SystemLogRecord& rec) {
  return static_cast<uint32_t>(platform::ParseInt(platform::FieldText(rec.sequence, sizeof rec.sequence)));
}

// Records appended to alarmlog.dat whose archive copy is not written yet
// (in flight), or could not be written (failed), by sequence number. The trim
// never drops such a record before it is in the archive. Guarded by EventLogLock.
enum class ArchiveState { kInFlight, kFailed };
std::map<uint32_t, ArchiveState>& Unarchived() {
  static std::map<uint32_t, ArchiveState> records;
  return records;
}

// Takes the next sequence number, appends the record to alarmlog.dat and
// counts it, all under the system-log lock. Returns the record's index in the
// file, or -1 when it could not be appended ("File error" is logged). A file
// that ends in a partial record gets the new record on the last whole-record
// boundary, so that record n stays at byte n x 152.
int64_t NumberAndAppend(SystemLogRecord& rec) {
  platform::CriticalSectionLock hold(EventLogLock);
  const uint32_t previous = AlarmLogSequence.load();
  const uint32_t next = previous >= kLastSequence ? 0 : previous + 1;
  AlarmLogSequence = next;
  std::snprintf(rec.sequence, sizeof rec.sequence, "%07u", next);

  if (IsClientStation) {
    // A client keeps no alarmlog.dat of its own: the append reports success.
    return AlarmLogCount.fetch_add(1);
  }
  bool partial = false;
  const int64_t index = append_alarmlog(rec, &partial);
  if (partial) LOG_ERROR("alarmlog.dat ends in a partial record; it is overwritten by the next record");
  if (index < 0) {
    LogError("File error", __LINE__, kModule);
    return -1;
  }
  ++AlarmLogCount;
  Unarchived()[next] = ArchiveState::kInFlight;
  return index;
}

void Archive(const SystemLogRecord& rec, bool appended) {
  const bool archived = archive_alarmlog(&rec) == kRecord;
  if (!archived) LogError("File error", __LINE__, kModule);
  if (!appended || IsClientStation) return;
  platform::CriticalSectionLock hold(EventLogLock);
  if (archived) {
    Unarchived().erase(SequenceOf(rec));
  } else {
    Unarchived()[SequenceOf(rec)] = ArchiveState::kFailed;
  }
}

void ShowInWindow(const SystemLogRecord& rec) {
  const HWND window = SystemLogWindow.load();
  if (window != nullptr && IsWindow(window)) {
    SendMessage(window, kSystemLogAppendMessage, 0, reinterpret_cast<LPARAM>(&rec));
  }
}

void PrintRecord(const SystemLogRecord& rec) {
  static constexpr int kStateWords[] = {815, 421, 541};
  const char16_t* state = rec.state <= 2 ? UiText(kStateWords[rec.state]) : u"";
  const std::u16string line = platform::FormatW(
      u"%06d %s %s %03d %s %s\n\r", SequenceOf(rec),
      platform::Cp1252ToU16(platform::FieldText(rec.date, sizeof rec.date)),
      platform::Cp1252ToU16(platform::FieldText(rec.time, sizeof rec.time)),
      platform::ParseInt(platform::FieldText(rec.source, sizeof rec.source)),
      platform::FieldTextU16(rec.text, 50), state);
  // A line-printer line never enters a running report.
  ForeignReportLines foreign;
  PrintReportLine(line.c_str(), 0);
}

// The index of the record carrying sequence: row when it still holds it, else
// the newest record of the file that does; -1 when none does.
int64_t FindBySequence(const std::string& bytes, int64_t row, const char* sequence) {
  const int64_t n = static_cast<int64_t>(bytes.size() / kRecord);
  auto holds = [&](int64_t i) { return std::memcmp(bytes.data() + i * kRecord, sequence, 8) == 0; };
  if (row >= 0 && row < n && holds(row)) return row;
  for (int64_t i = n - 1; i >= 0; --i) {
    if (holds(i)) return i;
  }
  return -1;
}

SystemLogRecord RecordAt(const std::string& bytes, int64_t i) {
  SystemLogRecord rec;
  std::memcpy(&rec, bytes.data() + i * kRecord, kRecord);
  return rec;
}

// Reports corrupted records once for each new finding, not at every scan.
void ReportCorrupted(const char* where, int64_t count, int64_t first) {
  static std::mutex reportedMutex;
  static std::pair<int64_t, int64_t> reported{0, -1};
  {
    std::lock_guard lock(reportedMutex);
    if (reported == std::make_pair(count, first)) return;
    reported = {count, first};
  }
  if (count == 0) return;
  char message[160];
  std::snprintf(message, sizeof message, "alarmlog.dat: %lld corrupted record(s) skipped (%s), first at %lld",
                static_cast<long long>(count), where, static_cast<long long>(first));
  LogError(message, __LINE__, kModule);
}

// The whole of the file into bytes, in the room bytes already has: its size
// at the start and one byte more, so that a file grown since is seen. A read
// that gives other than that size (grown, cut or failed on the way) is made
// again through ReadWholeFile, whose answer it then is. False when it cannot
// be read.
bool ReadLogInto(const std::string& path, std::string& bytes) {
  const int64_t size = platform::FileSize(path);
  if (size < 0) return false;
  bytes.resize(static_cast<size_t>(size) + 1);
  const int64_t got = platform::ReadAt(path, 0, bytes.data(), bytes.size());
  if (got < 0) return false;
  if (got != size) return platform::ReadWholeFile(path, bytes);
  bytes.resize(static_cast<size_t>(got));
  return true;
}

// Clears the earlier records that the new event pairs with. The file is read
// once, and the cleared records are written back in place in one write of the
// span they lie in, all under the system-log lock, so that no append,
// acknowledgement or trim comes in between. The new record is found again by
// its sequence number, as a trim may have moved it since it was appended.
void ClearPairedRecords(int32_t code, const std::string& source, uint8_t subCode, int64_t newIndex,
                        const char* newSequence) {
  int64_t corrupted = 0, firstCorrupted = -1;
  {
    platform::CriticalSectionLock hold(EventLogLock);
    // The whole file, read into a buffer kept under the lock for the next
    // event: one of the log's size made anew at every event is fresh memory.
    static std::string bytes;
    if (!ReadLogInto(AlarmLogPath(), bytes)) return;
    const int64_t at = FindBySequence(bytes, newIndex, newSequence);
    int64_t oldest = -1, newest = -1;  // the span of cleared records
    for (int64_t n = at - 1; n >= 0; --n) {
      const SystemLogRecord seen = RecordAt(bytes, n);
      if (!IsIntactLogRecord(seen)) {
        ++corrupted;
        firstCorrupted = n;
        continue;
      }
      if (seen.state == 2 || !EventClears(code, source, subCode, seen)) continue;
      bytes[static_cast<size_t>(n * kRecord + offsetof(SystemLogRecord, state))] = 2;
      if (newest < 0) newest = n;
      oldest = n;
    }
    if (oldest >= 0) {
      const size_t from = static_cast<size_t>(oldest * kRecord);
      const size_t size = static_cast<size_t>((newest - oldest + 1) * kRecord);
      if (platform::WriteAtExisting(AlarmLogPath(), static_cast<int64_t>(from), bytes.data() + from, size) !=
          static_cast<int64_t>(size)) {
        LogError("File error", __LINE__, kModule);
      }
    }
  }
  if (corrupted > 0) ReportCorrupted("pairing", corrupted, firstCorrupted);
}

}  // namespace

bool IsIntactLogRecord(const SystemLogRecord& rec) {
  for (int i = 0; i < 7; ++i) {
    if (rec.sequence[i] < '0' || rec.sequence[i] > '9') return false;
  }
  return rec.sequence[7] == 0 && rec.date[8] == 0 && rec.time[8] == 0 && rec.source[3] == 0 && rec.text[49] == 0 &&
         rec.state <= 2;
}

void SystemLogSource(uint32_t number, bool zone, char* out) {
  const int64_t base = GroupAddressBase;
  const int64_t n = number;
  std::string text;
  if (n == base) {
    text = "ALL";
  } else if (zone) {
    text = n == 999 ? "DZ" : 'Z' + std::to_string(n - base);
  } else if (n > base && n <= base + 16) {
    text = 'Z' + std::to_string(n - base);
  } else if (n >= 900 && n < 999) {
    text = std::to_string(n);
  } else if (n == 0) {
    text = "000";
  } else {
    char actual[16];
    std::snprintf(actual, sizeof actual, "%03u", number);
    char virtualNumber[4] = {};
    if (std::strlen(actual) <= 3) GetVirtualSiteNumber(actual, virtualNumber);
    text = virtualNumber;
  }
  std::memset(out, 0, 4);
  platform::CopyToField(out, 4, text);
}

void WriteSystemLog(int8_t notify, uint8_t eventCode, const char16_t* text) {
  SystemLogRecord rec{};
  platform::CopyU16(rec.text, sizeof rec.text, text != nullptr ? std::u16string_view(text) : std::u16string_view());
  FillDefaults(rec);
  platform::CopyToField(rec.source, sizeof rec.source, OwnStationNumberText());
  rec.eventCode = eventCode;
  rec.state = 1;

  const bool appended = NumberAndAppend(rec) >= 0;
  Archive(rec, appended);
  if (LinePrinterLogging.load() != 0) PrintRecord(rec);
  ShowInWindow(rec);
  if (notify != 0) {
    ForwardEventEmail(rec);
    QueueAlarmMassNotification(rec);
  }
  WriteSystemLogCsv(rec);
  MarkFileChanged(kChangedSystemLog);
}

uint32_t LogSystemEvent(int32_t eventCode, uint32_t number, uint8_t subCode, const void* eventData, uint32_t repeat,
                        uint32_t zone, const DecodedLinkFrame* frame) {
  SystemLogRecord rec{};
  SystemLogSource(number, zone != 0, rec.source);
  FillDefaults(rec);
  // A code that does not fit the byte is stored as 0, never as another catalogue code.
  rec.eventCode = eventCode >= 0 && eventCode <= 255 ? static_cast<uint8_t>(eventCode) : 0;
  const uint32_t outOfSync = BuildEventRecord(eventCode, number, subCode, eventData, frame, rec);

  const int64_t index = NumberAndAppend(rec);
  if (index < 0) return 0;

  ShowInWindow(rec);
  if (eventCode == 16) {
    const HWND commandLog = CommandLogWindow.load();
    if (commandLog != nullptr && IsWindow(commandLog)) PostMessage(commandLog, kLogRefreshMessage, 0, 0);
  }
  const BaseRecord* base = Settings();
  const bool holdEmail = repeat != 0 && base != nullptr && base->emailNoRepeat != 0;
  const bool holdMassNotification = repeat != 0 && base != nullptr && base->massNotificationNoRepeat != 0;
  if (!holdEmail) ForwardEventEmail(rec);
  if (!holdMassNotification) QueueAlarmMassNotification(rec);
  WriteSystemLogCsv(rec);
  Archive(rec, true);

  // A client's log is the server station's copy: nothing to clear here.
  if (!IsClientStation && IsClearingEvent(eventCode)) {
    ClearPairedRecords(eventCode, platform::FieldText(rec.source, sizeof rec.source), subCode, index, rec.sequence);
  }

  AlarmLogChanged = 1;
  MarkFileChanged(kChangedSystemLog);
  return outOfSync;
}

void TrimAlarmLog() {
  platform::CriticalSectionLock hold(EventLogLock);
  const std::string path = AlarmLogPath();
  const int64_t size = platform::FileSize(path);
  if (size < 0) return;
  const int64_t n = size / kRecord;
  if (n <= kTrimAbove) return;
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes) || static_cast<int64_t>(bytes.size() / kRecord) < n) return;

  // Every record dropped must be in the archive first.
  auto& unarchived = Unarchived();
  for (int64_t i = 0; i < n - kKeep && !unarchived.empty(); ++i) {
    const SystemLogRecord rec = RecordAt(bytes, i);
    const auto found = unarchived.find(SequenceOf(rec));
    if (found == unarchived.end() || !IsIntactLogRecord(rec)) continue;
    if (found->second == ArchiveState::kInFlight) return;  // its writer archives it; trim later
    if (archive_alarmlog(&rec) != kRecord) {
      LogError("File error", __LINE__, kModule);
      return;  // the record stays in alarmlog.dat until it is archived
    }
    unarchived.erase(found);
  }
  const std::string kept = bytes.substr(static_cast<size_t>((n - kKeep) * kRecord), kKeep * kRecord);
  if (!platform::WriteFileAtomic(path, kept)) {
    LogError("CreateFile fails, alarmlog.dat", __LINE__, kModule);
    return;
  }
  // The rows of the open log windows no longer match the file's records.
  for (const HWND window : {SystemLogWindow.load(), CommandLogWindow.load()}) {
    if (window != nullptr && IsWindow(window)) PostMessage(window, kLogRefreshMessage, 0, 0);
  }
}

void LoadAlarmLogState() {
  if (IsClientStation) return;
  TrimAlarmLog();
  platform::CriticalSectionLock hold(EventLogLock);
  UnackedEventPending = 0;
  std::string bytes;
  if (!platform::ReadWholeFile(AlarmLogPath(), bytes)) return;
  const int64_t n = static_cast<int64_t>(bytes.size() / kRecord);
  uint32_t last = 0;
  int64_t corrupted = 0, firstCorrupted = -1;
  for (int64_t i = 0; i < n; ++i) {
    const SystemLogRecord rec = RecordAt(bytes, i);
    if (!IsIntactLogRecord(rec)) {
      if (firstCorrupted < 0) firstCorrupted = i;
      ++corrupted;
      continue;
    }
    if (rec.state == 0) UnackedEventPending = 1;
    last = SequenceOf(rec);
  }
  ReportCorrupted("load", corrupted, firstCorrupted);
  if (bytes.size() % kRecord != 0) LOG_ERROR("alarmlog.dat ends in a partial record; it is not counted");
  AlarmLogSequence = last >= kLastSequence ? 0 : last;
  AlarmLogCount = static_cast<uint32_t>(n);
}

bool AcknowledgeSystemLogRecord(int32_t row, const char* sequence) {
  if (IsClientStation || sequence == nullptr) return false;
  char wanted[8] = {};
  std::strncpy(wanted, sequence, 7);
  platform::CriticalSectionLock hold(EventLogLock);
  std::string bytes;
  if (!platform::ReadWholeFile(AlarmLogPath(), bytes)) return false;
  const int64_t at = FindBySequence(bytes, row, wanted);
  if (at < 0) return false;
  SystemLogRecord rec = RecordAt(bytes, at);
  FillNow(rec.ackDate, rec.ackTime);
  if (rec.state == 0) rec.state = 1;
  SystemLogRecord* p = &rec;
  if (write_alarmlog(&p, static_cast<int32_t>(at)) != kRecord) {
    LogError("File error", __LINE__, kModule);
    return false;
  }
  return true;
}

uint32_t AcknowledgeAllSystemLogRecords() {
  if (IsClientStation) return 0;
  // One pass under the lock: an append, a pairing or a trim between reading a
  // record and writing it back would otherwise be lost or land on another record.
  platform::CriticalSectionLock hold(EventLogLock);
  std::string bytes;
  if (!platform::ReadWholeFile(AlarmLogPath(), bytes)) return 0;
  const int64_t n = static_cast<int64_t>(bytes.size() / kRecord);
  int64_t oldest = -1, newest = -1;  // the span of changed records
  uint32_t changed = 0;
  for (int64_t i = 0; i < n; ++i) {
    const SystemLogRecord rec = RecordAt(bytes, i);
    if (!IsIntactLogRecord(rec) || rec.state != 0) continue;
    bytes[static_cast<size_t>(i * kRecord + offsetof(SystemLogRecord, state))] = 1;
    if (oldest < 0) oldest = i;
    newest = i;
    ++changed;
  }
  if (oldest < 0) return 0;
  const size_t from = static_cast<size_t>(oldest * kRecord);
  const size_t size = static_cast<size_t>((newest - oldest + 1) * kRecord);
  if (platform::WriteAtExisting(AlarmLogPath(), static_cast<int64_t>(from), bytes.data() + from, size) !=
      static_cast<int64_t>(size)) {
    LogError("File error", __LINE__, kModule);
    return 0;
  }
  return changed;
}
