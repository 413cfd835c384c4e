/*
 * Produces the status log report as a state machine that loads a month, scans its records against
 * the selections and moves to the next. Date order passes each selected record to the sink during
 * the scan, while the order by RTU keeps the records in memory and outputs them after the last
 * month. A client station gets a month through a link command and the global history buffer, and a
 * server station reads the archive file in pieces. Step is called until it returns true, and the
 * run's members carry the position between calls.
 */
#include "station/logs/status_log_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <tuple>

#include "platform/files.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "station/core/link_command.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/logs/log_helpers.h"

uint8_t* HistoryBuffer = nullptr;
uint32_t HistoryBufferBytes = 0;
uint32_t HistoryRecordCount = 0;

namespace {

// The client's history buffer between months and reports: made at the first
// month read and handed to the next one rather than made (50 MB) and released
// for every month. A month being scanned holds it; a second report reading at
// the same time makes one of its own, which is released after its month.
platform::CriticalSection SpareHistoryLock;
std::unique_ptr<uint8_t[]> SpareHistory;

std::unique_ptr<uint8_t[]> TakeHistoryBuffer() {
  {
    platform::CriticalSectionLock hold(SpareHistoryLock);
    if (SpareHistory) return std::move(SpareHistory);
  }
  // The allocation runs outside the lock. It gives null instead of throwing, which StartLoad turns
  // into an error that ends the report.
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[kHistoryBufferBytes]);
}

void ReturnHistoryBuffer(std::unique_ptr<uint8_t[]> buffer) {
  platform::CriticalSectionLock hold(SpareHistoryLock);
  // When a spare is already held, the parameter still owns this buffer and frees it on return, so
  // at most one buffer lies idle.
  if (!SpareHistory) SpareHistory = std::move(buffer);
}

// UI texts.
constexpr int kTextSystemLog = 8, kTextSystemAlarm = 24, kTextLastActivation = 89, kTextCommFail = 202;
constexpr int kTextSystemMessage = 208, kTextBattery = 226, kTextIntrusion = 227, kTextLocalActivation = 229;
constexpr int kTextSdCard = 234, kTextMotorFuse = 238, kTextPlexnote = 353, kTextMemoryError = 360;
constexpr int kTextFromRtu = 368, kTextToRtu = 369, kTextDate = 373, kTextTime = 154, kTextRtu = 20;
constexpr int kTextDescriptionStatus = 375, kTextPower = 376, kTextRectifier = 377, kTextAudioCurrent = 378;
constexpr int kTextPressure = 379, kTextOutOfSync = 380, kTextPowerUp = 381, kTextRotation = 382;
constexpr int kTextAudioA = 383, kTextAudioB = 384, kTextCharger = 385, kTextAmplifier = 386;
constexpr int kTextPollRequest = 389, kTextActivation = 390, kTextWatchdog = 392, kTextRearInput = 399;
constexpr int kTextAlertButton = 400, kTextProductTitle = 411, kTextNumber = 644, kTextSpare1 = 836;
constexpr int kTextNq4100 = 853, kTextSkyWave = 859, kTextBuiltInTest = 910, kTextInput = 966;
constexpr int kTextUpdateFirmware = 974, kTextFirePanel = 1015, kTextOutput = 1018;
constexpr int kTextChannelCommFail = 1020, kTextLineFault = 1059, kTextCvnModem = 1182, kTextVarnettIp = 1190;

// The texts of items 0 to 32, in order.
constexpr int kItemTexts[33] = {
    kTextSystemMessage, kTextActivation, kTextPollRequest, kTextPower, kTextRectifier, kTextBattery,
    kTextAudioCurrent, kTextPressure, kTextOutOfSync, kTextLocalActivation, kTextPowerUp, kTextIntrusion,
    kTextRotation, kTextSpare1, kTextChannelCommFail, kTextAudioA, kTextAudioB, kTextCharger, kTextAmplifier,
    kTextBuiltInTest, kTextCommFail, kTextLastActivation, kTextSystemAlarm, kTextMotorFuse, kTextWatchdog,
    kTextFirePanel, kTextUpdateFirmware, kTextSdCard, kTextLineFault, kTextVarnettIp, kTextNq4100,
    kTextSkyWave, kTextCvnModem};

constexpr int32_t kItemActivation = 1, kItemPoll = 2, kItemOutOfSync = 8;
// The bases are one below the first item, as numbers count from 1: input 1 is item 33 and output 1
// is item 49. Items 32 and 48 themselves belong to other entries.
constexpr int32_t kFirstInputItem = 32;   // + input number 1..16
constexpr int32_t kFirstOutputItem = 48;  // + output number 1..4

// The item of each event code 0..96 that a single item governs (-1: none, or
// a code whose item depends on the record).
constexpr std::array<int8_t, 97> MakeItemTable() {
  std::array<int8_t, 97> t{};
  for (auto& v : t) v = -1;
  const auto set = [&t](std::initializer_list<int> codes, int item) {
    for (int c : codes) t[static_cast<size_t>(c)] = static_cast<int8_t>(item);
  };
  set({0, 68}, 0);
  set({1, 2}, 3);
  set({33, 34}, 4);
  set({3, 4}, 5);
  set({5, 6, 95}, 6);
  set({7, 8}, 7);
  set({17, 18}, 8);
  set({30, 31}, 9);
  set({19}, 10);
  set({14, 15}, 11);
  set({9, 10}, 12);
  set({22, 23}, 13);
  set({75, 76}, 14);
  set({24, 25}, 15);
  set({26, 27}, 16);
  set({28, 29}, 17);
  set({20, 21}, 18);
  set({71, 72}, 19);
  set({12, 13}, 20);
  set({35}, 21);
  set({36}, 22);
  set({52, 53}, 23);
  set({54}, 24);
  set({79, 80}, 25);
  set({73, 74}, 26);
  set({50, 51}, 27);
  set({85, 86}, 28);
  set({87, 88, 96}, 29);
  set({89, 90}, 30);
  set({91, 92}, 31);
  set({93, 94}, 32);
  // Codes come in pairs, two per input, and the integer division joins them: 38 and 39 give item
  // 33, 48 and 49 give item 38.
  for (int c = 38; c <= 49; ++c) t[static_cast<size_t>(c)] = static_cast<int8_t>(33 + (c - 38) / 2);
  return t;
}
constexpr std::array<int8_t, 97> kItemOfCode = MakeItemTable();

// The length is bounded by the field's size, so a field filled to its last byte is not read beyond
// its end.
int64_t Value(const char* text, size_t size) { return platform::ParseInt(std::string_view(text, strnlen(text, size))); }

// The fields of text between the delimiter, as strtok gives them (runs of
// delimiters count as one); missing fields are 0.
void SplitNumbers(const char* text, size_t size, char delimiter, int64_t* out, int count) {
  const std::string_view all(text, strnlen(text, size));
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    while (at < all.size() && all[at] == delimiter) ++at;
    // At the last field find returns npos, which min turns into the text's end. For "03//07/24"
    // the fields are 3, 7 and 24, because the skip above passes both slashes.
    const size_t end = std::min(all.find(delimiter, at), all.size());
    out[i] = at < all.size() ? platform::ParseInt(all.substr(at, end - at)) : 0;
    at = end;
  }
}

using Moment = std::tuple<int64_t, int64_t, int64_t, int64_t, int64_t, int64_t>;

// Tuples compare from the year down to the second, so they order by time. Milliseconds are
// dropped, and a record in the same second as a limit equals it.
Moment MomentOf(const SYSTEMTIME& t) { return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond}; }

Moment MomentOf(const SystemLogRecord& rec) {
  int64_t date[3];
  int64_t time[3];
  SplitNumbers(rec.date, sizeof rec.date, '/', date, 3);
  SplitNumbers(rec.time, sizeof rec.time, ':', time, 3);
  // The stored date is month, day, two-digit year, and is reordered here so that the year compares
  // first: "05/17/24" becomes 2024, 5, 17.
  return {date[2] + 2000, date[0], date[1], time[0], time[1], time[2]};
}

constexpr uint32_t kUnitsPerPiece = 215;      // a 32,768-byte piece holds 215 records
constexpr size_t kPieceBytes = 32768;
constexpr uint32_t kDateOrderPeriod = 100;    // a progress step at the first record, then every 101st
constexpr uint32_t kRtuOrderPeriod = 100000;  // every 100,001st
constexpr uint32_t kProgressStep = 10;

}  // namespace

StatusLogSelections DefaultStatusLogSelections(const SYSTEMTIME& today, uint32_t rtuCount) {
  StatusLogSelections sel;
  sel.from = today;
  sel.from.wHour = sel.from.wMinute = sel.from.wSecond = sel.from.wMilliseconds = 0;
  sel.to = sel.from;
  sel.to.wHour = 23;
  sel.to.wMinute = 59;
  char text[16];
  // The padding matters because ScanMonth compares RTU numbers as text in date order: 8 must be
  // "008", since "8" would sort after "050".
  std::snprintf(text, sizeof text, "%03d", static_cast<int>(rtuCount));
  sel.toRtu = text;
  sel.filter.fill(true);
  return sel;
}

std::string StatusLogRtuText(const std::string& typed) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d",
                static_cast<int>(platform::ParseInt(std::string_view(typed).substr(0, 3))));
  return text;
}

std::u16string StatusLogFilterItemText(uint32_t item, uint8_t ipServerKind) {
  // Tested before the table lookup, because the table holds only one of this item's two texts.
  if (item == 29) return UiText(ipServerKind == 1 ? kTextPlexnote : kTextVarnettIp);
  if (item < 33) return UiText(kItemTexts[item]);
  // Inputs 5 and 6 carry a second name, so they must be caught before the general input range
  // below.
  if (item == 37) return platform::FormatW(u"%s %d / %s", UiText(kTextInput), 5, UiText(kTextRearInput));
  if (item == 38) return platform::FormatW(u"%s %d / %s", UiText(kTextInput), 6, UiText(kTextAlertButton));
  if (item <= 48) return platform::FormatW(u"%s %d", UiText(kTextInput), item - kFirstInputItem);
  if (item < kStatusLogFilterItems) return platform::FormatW(u"%s %d", UiText(kTextOutput), item - kFirstOutputItem);
  return {};
}

// The result is -1 or an item from 0 to 52, so a caller that rules out negatives can index the
// filter with it. Code 81 with sub-code 5 gives 37, and code 83 with sub-code 4 gives 52, the last
// item. Codes above 96 lie past the table and give -1.
int32_t StatusLogFilterItem(uint8_t eventCode, uint8_t subCode) {
  switch (eventCode) {
    case 16: return kItemActivation;
    case 32:
    case 37: return kItemPoll;
    case 81:
    case 82:
      // The input number; a sub-code that names no input governs no item.
      return subCode >= 1 && subCode <= 16 ? kFirstInputItem + subCode : -1;
    case 83:
    case 84: return subCode >= 1 && subCode <= 4 ? kFirstOutputItem + subCode : -1;
    default: return eventCode < kItemOfCode.size() ? kItemOfCode[eventCode] : -1;
  }
}

bool StatusLogEventIncluded(const StatusLogFilter& filter, const SystemLogRecord& rec) {
  const uint8_t code = rec.eventCode;
  if (code == 16 || code == 32 || code == 37) {
    if (filter[static_cast<size_t>(code == 16 ? kItemActivation : kItemPoll)]) return true;
    // The out-of-sync item is a second way in for these codes: with item 1 unchecked and item 8
    // checked, a code 16 record still passes if its outOfSync is set.
    return filter[kItemOutOfSync] && rec.outOfSync != 0;
  }
  const int32_t item = StatusLogFilterItem(code, rec.subCode);
  return item < 0 || filter[static_cast<size_t>(item)];
}

uint32_t StatusLogRowColour(const SystemLogRecord& rec) {
  const auto rgb = [](uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); };
  if (rec.eventCode == 0) return rgb(0, 0, 0);
  // Code 37 shares the poll filter item with 32 but takes the general colour below, whatever its
  // outOfSync says.
  if (rec.eventCode == 16 || rec.eventCode == 32) return rec.outOfSync != 0 ? rgb(0, 200, 200) : rgb(148, 0, 211);
  return rgb(65, 105, 225);
}

std::u16string FormatStatusLogLine(const SystemLogRecord& rec, bool exportForm) {
  const std::u16string date = platform::Cp1252ToU16(platform::FieldText(rec.date, sizeof rec.date));
  const std::u16string time = platform::Cp1252ToU16(platform::FieldText(rec.time, sizeof rec.time));
  const std::u16string source = platform::Cp1252ToU16(platform::FieldText(rec.source, sizeof rec.source));
  const std::u16string text = platform::FieldTextU16(rec.text, std::size(rec.text));
  // The sequence is parsed and padded afresh, not copied, so a stored "42" prints as 0000042.
  return platform::FormatW(exportForm ? u"%07d,%s,%s,%s,%s," : u"%07d  %s  %s  %s  %s  ",
                           Value(rec.sequence, sizeof rec.sequence), date, time, source, text);
}

std::array<std::u16string, 6> StatusLogHeadingLines(const StatusLogSelections& sel, const SYSTEMTIME& started) {
  const std::u16string date = platform::FormatW(u"%02u/%02u/%02u", started.wMonth, started.wDay, started.wYear % 100);
  const std::u16string time = platform::FormatW(u"%02u:%02u:%02u", started.wHour, started.wMinute, started.wSecond);
  // The ranges are printed from their parsed values, so the heading shows the numbers the run
  // compares with and not the text as typed.
  return {
      platform::FormatW(u"%s %s         %s %s", UiText(kTextProductTitle), UiText(kTextSystemLog), date, time),
      platform::FormatW(u"%s %07d - %07d", UiText(kTextNumber), platform::ParseInt(sel.fromIndex),
                        platform::ParseInt(sel.toIndex)),
      platform::FormatW(u"%s %02d/%02d/%d - %02d/%02d/%d", UiText(kTextDate), sel.from.wMonth, sel.from.wDay,
                        sel.from.wYear, sel.to.wMonth, sel.to.wDay, sel.to.wYear),
      platform::FormatW(u"%s %03d - %s %03d", UiText(kTextFromRtu), platform::ParseInt(sel.fromRtu),
                        UiText(kTextToRtu), platform::ParseInt(sel.toRtu)),
      std::u16string(),
      platform::FormatW(u"%s     %s        %s     %s  %s ", UiText(kTextNumber), UiText(kTextDate),
                        UiText(kTextTime), UiText(kTextRtu), UiText(kTextDescriptionStatus)),
  };
}

std::string StatusLogMonthFileName(uint32_t month, uint32_t year) {
  // StartLoad derives the year for the link argument by the same rule, and the two must agree for
  // both kinds of station to read the same month. Year 2024 gives 24 and 1999 gives 99.
  const uint32_t yy = year < 2000 ? year - 1900 : year - 2000;
  char name[40];
  std::snprintf(name, sizeof name, "AlarmLog%02u_%02u.DAT", month, yy);
  return name;
}

bool StatusLogSortYearsMatch(const StatusLogSelections& sel) { return sel.from.wYear == sel.to.wYear; }

SystemLogRecord StatusLogMonthRecord(const uint8_t* bytes, size_t size, size_t index) {
  SystemLogRecord rec{};
  // A null buffer or an index past the whole records gives an all-zero record, so the copy below
  // stays inside the buffer.
  if (bytes == nullptr || index >= StatusLogMonthRecords(size)) return rec;
  std::memcpy(&rec, bytes + index * kSystemLogRecordSize, kSystemLogRecordSize);
  rec.sequence[sizeof rec.sequence - 1] = '\0';
  rec.date[sizeof rec.date - 1] = '\0';
  rec.time[sizeof rec.time - 1] = '\0';
  rec.ackDate[sizeof rec.ackDate - 1] = '\0';
  rec.ackTime[sizeof rec.ackTime - 1] = '\0';
  rec.source[sizeof rec.source - 1] = '\0';
  rec.text[std::size(rec.text) - 1] = u'\0';
  return rec;
}

// ---- the report ----

StatusLogReportRun::StatusLogReportRun(const StatusLogSelections& sel, StatusLogReportSink& sink)
    : sel_(sel), sink_(sink) {
  // The limits are parsed once for the whole run. The selections are the run's own copy, but the
  // sink is held by reference and must outlive the run.
  fromIndex_ = platform::ParseInt(sel_.fromIndex);
  toIndex_ = platform::ParseInt(sel_.toIndex);
  fromRtu_ = platform::ParseInt(sel_.fromRtu);
  toRtu_ = platform::ParseInt(sel_.toRtu);
  // Date order: every month from the From month to the To month. Order by
  // RTU: the months of the one year.
  for (uint32_t y = sel_.from.wYear; y <= sel_.to.wYear; ++y) {
    const uint32_t first = y == sel_.from.wYear ? sel_.from.wMonth : 1;
    const uint32_t last = y == sel_.to.wYear ? sel_.to.wMonth : 12;
    // From November 2023 to February 2024 this lists 11, 12, 1 and 2. A From month after the To
    // month lists nothing, and the run then starts as finished.
    for (uint32_t m = first; m <= last; ++m) months_.push_back({m, y});
  }
  monthRecords_.assign(months_.size(), 0);
  rtu_ = fromRtu_;
  // A reversed RTU range ends only the order by RTU at once; date order still scans, because
  // sources from "900" on are kept whatever the range. Even a run that starts finished needs one
  // Step call before Done answers true.
  phase_ = months_.empty() || (sel_.sortByRtu && fromRtu_ > toRtu_) ? Phase::kDone : Phase::kLoad;
}

StatusLogReportRun::~StatusLogReportRun() { ReleaseMonth(); }

void StatusLogReportRun::ReleaseMonth() {
  // Only a history buffer goes back to the spare; a server month's buffer is freed by the reset
  // below. Calling this again with nothing held does no harm, which the destructor and the end of
  // Step rely on.
  if (history_ && buffer_) ReturnHistoryBuffer(std::move(buffer_));
  buffer_.reset();
  history_ = false;
  bufferBytes_ = loaded_ = records_ = next_ = 0;
}

void StatusLogReportRun::Fail(const char16_t* text) {
  ReleaseMonth();
  sink_.ShowError(text);
  // Step's loop stops on this phase. In the order by RTU, records kept from earlier months are
  // then dropped without being output.
  phase_ = Phase::kDone;
}

void StatusLogReportRun::NextMonth() {
  ReleaseMonth();
  ++monthIndex_;
  if (monthIndex_ < months_.size()) {
    phase_ = Phase::kLoad;
  } else {
    // Skipped months come through here too, so the output phase starts after the last month even
    // if no record was kept.
    phase_ = sel_.sortByRtu ? Phase::kOutputByRtu : Phase::kDone;
  }
}

bool StatusLogReportRun::StartLoad() {
  const Month& m = months_[monthIndex_];
  const uint32_t yy = m.year < 2000 ? m.year - 1900 : m.year - 2000;
  if (IsClientStation != 0) {
    // The server station sends the month whole into the history buffer.
    buffer_ = TakeHistoryBuffer();
    history_ = true;
    if (!buffer_) {
      Fail(UiText(kTextMemoryError));
      return false;
    }
    bufferBytes_ = kHistoryBufferBytes;
    // The command handler finds its target only through these globals, so they must be set before
    // the command. The count starts at 0, so a command that leaves it untouched reads as an empty
    // month.
    HistoryBuffer = buffer_.get();
    HistoryBufferBytes = kHistoryBufferBytes;
    HistoryRecordCount = 0;
    // March 2024 gives 3 in the low half and 24 in the high half, 0x00180003.
    LinkArgument = (m.month & 0xFFFFu) | ((yy & 0xFFFFu) << 16);
    LinkCommand(kLinkGetHistory, nullptr);
    // Never more records than the buffer holds, whatever the count says.
    records_ = std::min<size_t>(HistoryRecordCount, StatusLogMonthRecords(bufferBytes_));
    // The pointer is withdrawn before the buffer can be handed on or freed, so the globals do not
    // keep pointing at it.
    HistoryBuffer = nullptr;
    HistoryBufferBytes = 0;
    HistoryRecordCount = 0;
    ++monthsRead_;
    if (records_ == 0) {
      NextMonth();
      return false;
    }
    // The month is already complete, and equal sizes make Step go straight to scanning without
    // reading a file.
    loaded_ = bufferBytes_;
    return true;
  }

  // Server station: the archive's size is taken under the archive lock, so
  // that no record being appended counts; the bytes below it do not change.
  path_ = DataFilePath(StatusLogMonthFileName(m.month, m.year));
  int64_t size = -1;
  {
    platform::CriticalSectionLock hold(AlarmArchiveLock);
    size = platform::FileSize(path_);
  }
  // A missing archive is skipped without an error and does not count as read, unlike one that
  // exists but holds no whole record.
  if (size < 0) {  // no archive for the month
    NextMonth();
    return false;
  }
  records_ = StatusLogMonthRecords(static_cast<size_t>(size));
  if (records_ == 0) {
    ++monthsRead_;
    NextMonth();
    return false;
  }
  // Only whole records are read, so a partial record at the file's end stays out of the buffer.
  bufferBytes_ = records_ * kSystemLogRecordSize;
  buffer_.reset(new (std::nothrow) uint8_t[bufferBytes_]);
  if (!buffer_) {
    Fail(UiText(kTextMemoryError));
    return false;
  }
  loaded_ = 0;
  return true;
}

bool StatusLogReportRun::ContinueLoad(uint32_t& budget) {
  while (loaded_ < bufferBytes_) {
    // Returning false here leaves the phase at scanning, and loaded_ marks where the next Step
    // resumes.
    if (budget == 0) return false;
    // Pieces may cut a record in two, so scanning waits until the whole month is in memory.
    const size_t piece = std::min(kPieceBytes, bufferBytes_ - loaded_);
    const int64_t got = platform::ReadAt(path_, static_cast<int64_t>(loaded_), buffer_.get() + loaded_, piece);
    if (got != static_cast<int64_t>(piece)) {  // the archive went or shrank meanwhile
      Fail(UiText(kTextMemoryError));
      return false;
    }
    loaded_ += piece;
    // A piece is read whole even when less than its cost is left, and the budget then stops at 0.
    // A budget of 256 thus covers two pieces: the first leaves 41, the second 0.
    budget = budget > kUnitsPerPiece ? budget - kUnitsPerPiece : 0;
  }
  ++monthsRead_;
  return true;
}

bool StatusLogReportRun::Passes(const SystemLogRecord& rec) const {
  const int64_t index = Value(rec.sequence, sizeof rec.sequence);
  // Both limits are included, here and for the time. The RTU is not tested in this method because
  // the two orders treat it differently.
  if (index < fromIndex_ || index > toIndex_) return false;
  const Moment at = MomentOf(rec);
  if (at < MomentOf(sel_.from) || at > MomentOf(sel_.to)) return false;
  return StatusLogEventIncluded(sel_.filter, rec);
}

void StatusLogReportRun::Progress(uint64_t records) {
  const uint32_t period = sel_.sortByRtu ? kRtuOrderPeriod : kDateOrderPeriod;
  bool moved = false;
  while (records > 0) {
    if (countdown_ == 0) {
      // The bar wraps: after 100 the next move puts it at 10.
      if (bar_ > 99) bar_ = 0;
      bar_ += kProgressStep;
      countdown_ = period;
      moved = true;
      --records;
    } else {
      // Records up to the next move are taken in one go, with the same result as one call per
      // record. In the order by RTU, 250,000 records from a countdown of 0 make three moves, to
      // 10, 20 and 30, but the sink hears only of 30.
      const uint64_t k = std::min<uint64_t>(records, countdown_);
      countdown_ -= static_cast<uint32_t>(k);
      records -= k;
    }
  }
  if (moved) sink_.SetProgress(bar_);
}

bool StatusLogReportRun::Step(uint32_t budget) {
  // With a budget of 0 the loop would not run, and a caller waiting for true would wait forever.
  if (budget == 0) budget = 1;
  while (budget > 0 && phase_ != Phase::kDone) {
    switch (phase_) {
      case Phase::kLoad:
        // Loading takes nothing from the budget, so a run of missing months is passed over within
        // one step.
        if (StartLoad()) phase_ = Phase::kScan;  // else skipped (the next month is up) or failed
        break;
      case Phase::kScan:
        if (loaded_ < bufferBytes_ && !ContinueLoad(budget)) break;  // more to read, or failed
        ScanMonth(budget);
        break;
      case Phase::kOutputByRtu:
        OutputByRtu(budget);
        break;
      case Phase::kDone:
        break;
    }
  }
  // This stands outside the loop so that the call that reaches the end also cleans up and returns
  // true, even if its budget is used up. Later calls do nothing and return true again.
  if (phase_ == Phase::kDone && !done_) {
    ReleaseMonth();
    byRtu_.clear();
    done_ = true;
  }
  return done_;
}

void StatusLogReportRun::ScanMonth(uint32_t& budget) {
  while (budget > 0 && next_ < records_) {
    const SystemLogRecord rec = StatusLogMonthRecord(buffer_.get(), bufferBytes_, next_++);
    --budget;
    if (!sel_.sortByRtu) {
      Progress(1);
      if (!Passes(rec)) continue;
      // Below "900" only the selected RTU numbers; station numbers, "ALL",
      // zones and the like are always kept.
      if (std::strcmp(rec.source, "900") < 0 &&
          (std::strcmp(rec.source, sel_.fromRtu.c_str()) < 0 || std::strcmp(rec.source, sel_.toRtu.c_str()) > 0)) {
        // With a range of "001" to "050", a source "060" is dropped here. "ALL" is kept because
        // letters sort after digits.
        continue;
      }
      sink_.OutputRecord(rec, row_++);
      continue;
    }
    // The bar stands still during this scan; in the order by RTU it moves in OutputByRtu.
    if (!Passes(rec)) continue;
    // Texts without leading digits count as 0; numbers from 900 on belong to
    // RTU 0 as well as to their own.
    const int64_t number = Value(rec.source, sizeof rec.source);
    const auto month = static_cast<uint32_t>(monthIndex_);
    // Months are scanned in order, so each RTU's list is sorted by month and then by file
    // position. OutputByRtu depends on that to walk the list with a single cursor.
    if (number >= fromRtu_ && number <= toRtu_) byRtu_[number].push_back({month, rec});
    // With a range from 0 to 999, a record of source "950" is kept twice, under 950 and under 0,
    // and so is output twice.
    if (number >= 900 && fromRtu_ <= 0 && toRtu_ >= 0) byRtu_[0].push_back({month, rec});
  }
  if (next_ >= records_) {
    // This must come before NextMonth, which clears records_ and moves monthIndex_ on. OutputByRtu
    // needs the count for its progress.
    if (sel_.sortByRtu) monthRecords_[monthIndex_] = records_;
    NextMonth();
  }
}

void StatusLogReportRun::OutputByRtu(uint32_t& budget) {
  while (budget > 0) {
    if (rtu_ > toRtu_ || months_.empty()) {
      phase_ = Phase::kDone;
      return;
    }
    const auto found = byRtu_.find(rtu_);
    if (found != byRtu_.end()) {
      const std::vector<Kept>& kept = found->second;
      // The cursor runs on across months. Kept records of months 0, 0 and 1 give two rows and a
      // separator, then one row and a separator.
      while (keptNext_ < kept.size() && kept[keptNext_].monthIndex == rtuMonth_) {
        // The RTU, month and cursor stay as they are, so the next call goes on with this same
        // record, and monthHadOutput_ still remembers the rows already sent.
        if (budget == 0) return;
        sink_.OutputRecord(kept[keptNext_].rec, row_++);
        ++keptNext_;
        --budget;
        monthHadOutput_ = true;
      }
    }
    // This RTU's month is complete: as far as the progress goes, the month
    // was scanned for it.
    Progress(monthRecords_[rtuMonth_]);
    if (monthHadOutput_) sink_.OutputSeparator();
    monthHadOutput_ = false;
    // A month without records costs a unit too, so a wide range stays split into steps: 500 RTUs
    // over 12 months take at least 6,000 units. The test keeps a budget already at 0 from wrapping
    // around.
    if (budget > 0) --budget;
    if (++rtuMonth_ >= months_.size()) {
      rtuMonth_ = 0;
      keptNext_ = 0;
      // Each RTU's records are freed once output, so memory shrinks as the report goes on.
      if (found != byRtu_.end()) byRtu_.erase(found);
      ++rtu_;
    }
  }
}
