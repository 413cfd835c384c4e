// The status log report: the history of the system log, read from its
// monthly archives AlarmLog<MM>_<YY>.DAT, selected by sequence numbers, time,
// RTU numbers and event kinds, in date order or grouped by RTU. The window
// (station/logs/ui/status_log_report.h) reads the selections and outputs
// the lines; this is the part that needs no window: the filter, the line
// formats, the month loading and the report itself as a resumable run that
// the window drives in short slices.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "station/core/system_log_record.h"
#include "station/core/link_command.h"

inline constexpr uint32_t kStatusLogFilterItems = 53;
using StatusLogFilter = std::array<bool, kStatusLogFilterItems>;

// The working copies of the selections, read from the window at the start
// of every report.
struct StatusLogSelections {
  std::string fromIndex = "0000001";  // as typed, at most 7 characters
  std::string toIndex = "9999999";
  SYSTEMTIME from{};                  // to the second
  SYSTEMTIME to{};
  std::string fromRtu = "001";        // "%03d" of the typed value
  std::string toRtu = "001";
  bool sortByRtu = false;
  StatusLogFilter filter{};
};

// The selections a newly opened window shows: every index, today from 00:00:00
// to 23:59:00, RTUs 1 to rtuCount, date order, every filter item checked.
StatusLogSelections DefaultStatusLogSelections(const SYSTEMTIME& today, uint32_t rtuCount);
// "%03d" of the decimal value of an RTU edit's text (at most 3 characters read).
std::string StatusLogRtuText(const std::string& typed);

// The text of filter item 0..52; item 29 names the mass-notification server
// when the settings' IP-server kind is 1.
std::u16string StatusLogFilterItemText(uint32_t item, uint8_t ipServerKind);
// The filter item that governs a record of this event and sub-code, or -1
// when none does (the record is always included). Codes 16, 32 and 37 give
// their own item (1 or 2); StatusLogEventIncluded applies their rule.
int32_t StatusLogFilterItem(uint8_t eventCode, uint8_t subCode);
// Whether the message filter lets the record through.
bool StatusLogEventIncluded(const StatusLogFilter& filter, const SystemLogRecord& rec);

// The colour (red in the low byte) of the record's row and printed line.
uint32_t StatusLogRowColour(const SystemLogRecord& rec);

// One record as a report line: "%07d  %s  %s  %s  %s  " for the list and the
// printer, "%07d,%s,%s,%s,%s," for the export file (no quoting).
std::u16string FormatStatusLogLine(const SystemLogRecord& rec, bool exportForm);
// The six lines of the heading block, for a report started at `started`.
std::array<std::u16string, 6> StatusLogHeadingLines(const StatusLogSelections& sel, const SYSTEMTIME& started);
// The group separator of the order by RTU.
inline constexpr const char16_t* kStatusLogSeparator = u" ";

// "AlarmLog<MM>_<YY>.DAT" of a month (yy is year - 2000, year - 1900 before 2000).
std::string StatusLogMonthFileName(uint32_t month, uint32_t year);
// Whether the order by RTU may run: the From and To years are equal.
bool StatusLogSortYearsMatch(const StatusLogSelections& sel);

// Whole records in `size` bytes of an archive (a partial last record is ignored).
inline size_t StatusLogMonthRecords(size_t size) { return size / kSystemLogRecordSize; }
// Record `index` of an archive's bytes, copied out with every text terminated
// within its field, so that a damaged archive never makes a reader run past a
// field or past the buffer. The index must be below StatusLogMonthRecords(size).
SystemLogRecord StatusLogMonthRecord(const uint8_t* bytes, size_t size, size_t index);

// Client station: link command 15 ("Get History") expands the server
// station's archive of the month named by the link argument (month in the
// low 16 bits, two-digit year in the high 16 bits) into HistoryBuffer, of
// HistoryBufferBytes bytes, and sets HistoryRecordCount. The report sets the
// buffer before the command and clears it after. UI thread.
inline constexpr uint32_t kHistoryBufferBytes = 50'000'000;
extern uint8_t* HistoryBuffer;
extern uint32_t HistoryBufferBytes;
extern uint32_t HistoryRecordCount;

// Where the report's records and events go: the window implements it.
class StatusLogReportSink {
 public:
  virtual ~StatusLogReportSink() = default;
  // One selected record, with its row number counted over the whole report from 0.
  virtual void OutputRecord(const SystemLogRecord& rec, uint32_t row) = 0;
  // The group separator after an RTU's month that output at least one record.
  virtual void OutputSeparator() = 0;
  // The progress bar's new position (0..100).
  virtual void SetProgress(uint32_t position) = 0;
  // A failure that ends the report ("Memory allocation error").
  virtual void ShowError(const char16_t* text) = 0;
};

// The report from its first month to its end, in steps. Each Step does about
// `budget` units of work (one record scanned or output is one unit, one piece
// of an archive read is 215) and returns; the caller calls it again until it
// returns true. The output is the same whatever the budget.
//
// In the order by RTU every month is read once: the records of the RTU range
// that pass the other selections are kept per RTU, and then output RTU by
// RTU, month by month, in file order, exactly as a scan of every month per
// RTU would give them.
class StatusLogReportRun {
 public:
  // The units of one step of the report window (well under a millisecond);
  // the report runner runs steps until its slice time is spent.
  static constexpr uint32_t kStepBudget = 256;

  StatusLogReportRun(const StatusLogSelections& sel, StatusLogReportSink& sink);
  ~StatusLogReportRun();
  StatusLogReportRun(const StatusLogReportRun&) = delete;
  StatusLogReportRun& operator=(const StatusLogReportRun&) = delete;

  // True when the report has ended (also after an error).
  bool Step(uint32_t budget);
  bool Done() const { return done_; }
  // Records output so far.
  uint32_t RowsOutput() const { return row_; }
  // Months read so far (each read once per report).
  uint32_t MonthsRead() const { return monthsRead_; }

 private:
  struct Month {
    uint32_t month;
    uint32_t year;
  };
  struct Kept {
    uint32_t monthIndex;
    SystemLogRecord rec;
  };
  enum class Phase { kLoad, kScan, kOutputByRtu, kDone };

  bool StartLoad();      // false: the month is skipped or the report ended
  bool ContinueLoad(uint32_t& budget);  // true once the month is in memory
  void ReleaseMonth();
  bool Passes(const SystemLogRecord& rec) const;  // index, time and event selections
  void Progress(uint64_t records);
  void Fail(const char16_t* text);
  void NextMonth();
  void ScanMonth(uint32_t& budget);
  void OutputByRtu(uint32_t& budget);

  StatusLogSelections sel_;
  StatusLogReportSink& sink_;
  std::vector<Month> months_;
  size_t monthIndex_ = 0;
  Phase phase_ = Phase::kLoad;
  bool done_ = false;

  // The month being read and scanned.
  std::unique_ptr<uint8_t[]> buffer_;
  bool history_ = false;    // buffer_ is the client's history buffer, kept for the next month read
  size_t bufferBytes_ = 0;
  size_t loaded_ = 0;       // bytes read so far (server)
  size_t records_ = 0;      // whole records of the month
  size_t next_ = 0;         // next record to scan
  std::string path_;
  uint32_t monthsRead_ = 0;

  int64_t fromIndex_ = 0, toIndex_ = 0;
  int64_t fromRtu_ = 0, toRtu_ = 0;

  // Order by RTU: the kept records per RTU number and each month's record count.
  std::map<int64_t, std::vector<Kept>> byRtu_;
  std::vector<uint64_t> monthRecords_;
  int64_t rtu_ = 0;
  size_t rtuMonth_ = 0;
  size_t keptNext_ = 0;
  bool monthHadOutput_ = false;

  uint32_t row_ = 0;
  uint32_t countdown_ = 0;
  uint32_t bar_ = 0;
};
