/*
 * Fires stored alarms from a polling timer: each tick moves on to the next slot, turns the clock
 * into UTC and local seconds, refreshes the cached sun times when the date has changed, and asks
 * Choose whether a target of yesterday or today has just passed. A chosen alarm is marked with its
 * target's date, logged, and run as a function code, a hot key or a template. The fired marks live
 * outside the alarm table, so replacing the table has to clear them for whatever changed.
 */
#include "station/activation/scheduled_alarms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/activation/activate_record.h"
#include "station/activation/activation_record.h"
#include "station/activation/activation_templates.h"
#include "station/activation/function_codes.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/text_helpers.h"
#include "station/core/ui_strings.h"
#include "station/logs/system_log.h"

AlarmFile AlarmTable{};
uint32_t AlarmCursor = 0;
uint32_t AlarmFiredToday[kAlarmSlots] = {};
uint32_t HolidayFired[kAlarmSlots][kHolidays] = {};
SYSTEMTIME SunriseToday{};
SYSTEMTIME SunsetToday{};
int32_t SunDay = 0;

namespace {

constexpr int64_t kDay = 86400;
constexpr int32_t kDueWindow = 29;       // seconds after the target
constexpr int32_t kMaxOffsetShift = 7200;  // the largest change of a local offset

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, uint32_t m, uint32_t d) {
  // Years are counted from March so that the leap day falls last. For 1970-01-01 this gives y
  // 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

uint32_t DateKey(const SYSTEMTIME& t) { return t.wYear * 10000u + t.wMonth * 100u + t.wDay; }

bool ValidTimeOfDay(const SYSTEMTIME& t) { return t.wHour <= 23 && t.wMinute <= 59 && t.wSecond <= 59; }
int32_t SecondOfDay(const SYSTEMTIME& t) { return t.wHour * 3600 + t.wMinute * 60 + t.wSecond; }

// Plain division rounds toward zero and would put second -1 on day 0; the correction puts it on
// day -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// The UTC instant of a local wall-clock time (seconds as if UTC). A time the
// repeated hour holds twice is its first occurrence; a time the skipped hour
// does not hold is the first instant after the jump.
int64_t WallToUtc(int64_t wall) {
  platform::ClockSource& clock = platform::CurrentClock();
  const int32_t before = clock.LocalOffsetSeconds(wall - kDay);
  const int32_t after = clock.LocalOffsetSeconds(wall + kDay);
  const int32_t larger = std::max(before, after);
  const int32_t smaller = std::min(before, after);
  // The larger offset gives the earlier instant, so trying it first picks the first occurrence.
  // With offset 7200 before and 3600 after a change at 01:00 UTC, wall time 02:30 is tried as
  // 00:30 UTC, where 7200 still holds.
  if (clock.LocalOffsetSeconds(wall - larger) == larger) return wall - larger;
  if (clock.LocalOffsetSeconds(wall - smaller) == smaller) return wall - smaller;
  // Neither candidate fits, so the wall time was skipped. With 3600 before and 7200 after a change
  // at 01:00 UTC, 02:30 is searched for between 00:30 and 01:30 UTC and ends at 01:00 UTC, which
  // is 03:00 local.
  int64_t lo = wall - larger;  // still under the old offset
  int64_t hi = wall - smaller;
  if (before == after || lo >= hi) return wall - before;
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    (clock.LocalOffsetSeconds(mid) == before ? lo : hi) = mid;
  }
  return hi;
}

// The sun's time of day on the candidate dates, -1 when there is none.
struct SunTimes {
  int64_t day = INT64_MIN;  // days since 1970 of the local date
  int32_t sunrise = -1;
  int32_t sunset = -1;
};
SunTimes SunCache[2];  // yesterday, today

// SunTimeAt leaves its output all zero when there is no event; the zero day of the month tells
// that apart from an event at midnight, which is second 0.
int32_t SunSecondOfDay(const SYSTEMTIME& t) {
  if (t.wDay == 0 || t.wDay > 31) return -1;
  return SecondOfDay(t);
}

// The station's position of varnett.ini; unknown when a value is missing or out of bounds.
struct StationPosition {
  bool known = false;
  float latitude = 0;
  float longitude = 0;
};
StationPosition ReadStationPosition();
int32_t SunTimeAt(int32_t which, const StationPosition& position, const SYSTEMTIME& date,
                  const SYSTEMTIME& secondsFrom, SYSTEMTIME* out);

// The four sun times, the position read once for all of them.
void ComputeSunTimes(const SYSTEMTIME& now, int64_t today) {
  const StationPosition position = ReadStationPosition();
  SunriseToday = {};
  SunsetToday = {};
  SYSTEMTIME local{};
  GetLocalTime(&local);
  SunTimeAt(1, position, local, local, &SunriseToday);
  GetLocalTime(&local);
  SunTimeAt(0, position, local, local, &SunsetToday);
  SunCache[1] = {today, SunSecondOfDay(SunriseToday), SunSecondOfDay(SunsetToday)};
  // Yesterday's times are needed too, as a sun-relative target late in the evening may still be in
  // its window after midnight.
  const SYSTEMTIME yesterday = platform::SystemTimeFromUnix((today - 1) * kDay);
  SYSTEMTIME rise{}, set{};
  SunTimeAt(1, position, yesterday, now, &rise);
  SunTimeAt(0, position, yesterday, now, &set);
  SunCache[0] = {today - 1, SunSecondOfDay(rise), SunSecondOfDay(set)};
  SunDay = now.wDay;
}

int32_t CachedSunTime(int64_t day, uint16_t kind) {
  for (const SunTimes& s : SunCache) {
    if (s.day == day) return kind == 1 ? s.sunrise : s.sunset;
  }
  return -1;
}

bool RecurrenceSelects(const AlarmSlot& slot, const SYSTEMTIME& date) {
  switch (slot.recurrence) {
    case 1: return true;
    case 2: return ((slot.weekdays >> date.wDayOfWeek) & 1) != 0;
    case 3:
      if (slot.weekdays != date.wDayOfWeek) return false;
      // In a 30-day month the last such weekday is on day 24 to 30: 24 + 7 = 31 passes, 23 + 7 =
      // 30 does not.
      if (slot.week == 4 && date.wDay + 7u > DaysInMonth(date.wYear, date.wMonth)) return true;
      return slot.week == (date.wDay - 1) / 7;
    default: return false;
  }
}

// The action chosen for one slot at the instant now (UTC seconds, local
// seconds), looking at the targets of yesterday and today.
struct Choice {
  bool chosen = false;
  bool holiday = false;
  uint32_t dateKey = 0;
};

Choice Choose(uint32_t s, int64_t utc, int64_t local) {
  const AlarmSlot& slot = AlarmTable.alarms[s];
  const int64_t today = FloorDiv(local, kDay);
  // The due test on instants: 1 to 29 seconds after the target.
  const auto due = [&](int64_t day, int32_t secondOfDay) {
    const int64_t wall = day * kDay + secondOfDay;
    const int64_t ahead = wall - local;
    // A cheap wall-clock test spares distant targets the offset lookups. The two hours of slack
    // keep a target that seems far off just because the offset changed in between.
    if (ahead < -(kDueWindow + kMaxOffsetShift) || ahead > kMaxOffsetShift) return false;
    const int64_t elapsed = utc - WallToUtc(wall);
    // The target's own second does not count: 08:00:00 fires from 08:00:01 to 08:00:29, which
    // leaves room for many passes over the slots.
    return elapsed >= 1 && elapsed <= kDueWindow;
  };
  // Yesterday comes first, so a 23:59:50 target still fires at 00:00:05 and is marked with
  // yesterday's key, leaving today's own target armed.
  for (const int64_t day : {today - 1, today}) {
    const SYSTEMTIME date = platform::SystemTimeFromUnix(day * kDay);
    const uint32_t key = DateKey(date);
    bool isHoliday = false;
    for (uint32_t i = 0; i < kHolidays; ++i) {
      if (((AlarmTable.holidayMask[s] >> i) & 1) == 0) continue;
      const SYSTEMTIME& h = AlarmTable.holidays[i].date;
      if (h.wYear != date.wYear || h.wMonth != date.wMonth || h.wDay != date.wDay) continue;
      // Set on the date alone: the recurring action is now off for this date, even if the holiday
      // action has already fired or is not yet due.
      isHoliday = true;
      if (HolidayFired[s][i] != key && ValidTimeOfDay(h) && due(day, SecondOfDay(h))) {
        HolidayFired[s][i] = key;
        return {true, true, key};
      }
    }
    if (isHoliday || AlarmFiredToday[s] == key || slot.enabled == 0) continue;
    if (!ValidTimeOfDay(slot.time)) continue;
    int32_t target = 0;
    if (slot.timeKind == 0) {
      target = SecondOfDay(slot.time);
    } else if (slot.timeKind == 1 || slot.timeKind == 2) {
      const int32_t sun = CachedSunTime(day, slot.timeKind);
      if (sun < 0) continue;
      const int32_t offset = SecondOfDay(slot.time);
      // Wraps within the same date: sunrise at 05:30 (19800) less 6 hours (21600) is -1800, which
      // becomes 84600, or 23:30. The added day is needed because % keeps the negative sign.
      target = static_cast<int32_t>(((sun + (slot.offsetSign == 0 ? -offset : offset)) % kDay + kDay) % kDay);
    } else {
      continue;
    }
    if (due(day, target) && RecurrenceSelects(slot, date)) return {true, false, key};
  }
  return {};
}

void RunFunctionAction(const AlarmSlot& slot, uint32_t action, const char* wave) {
  const KeptActivationRecord rec;
  const uint32_t number =
      static_cast<uint32_t>(platform::ParseInt(platform::FieldText(slot.destinationNumber, sizeof slot.destinationNumber)));
  switch (slot.destinationKind) {
    case 0: AddDestination(*rec, kDestinationAllCall, number); break;
    case 1: AddDestination(*rec, kDestinationZoneA, number); break;
    case 2: AddDestination(*rec, kDestinationRtu, number); break;
    default: break;
  }
  if (CountDestinations(*rec) != 0) rec->flags = kActivationHasDestinations;
  rec->function = AlarmFunctionCode(action);
  rec->hotKey = 0;
  if (action == kAlarmPaWave) {
    const std::string path = platform::FieldText(wave, kAlarmWavePathSize);
    std::memcpy(rec->wavePath, path.data(), std::min(path.size(), sizeof rec->wavePath - 1));
  }
  // Action 0 and the unassigned numbers up to 10000 have no code; they end here, after the timer
  // has already logged the alarm.
  if (rec->function == 0) return;
  SetActivationName(*rec, u_strings[394]);
  ActivateRecord(nullptr, *rec, 0);
}

void RunHotKeyAction(uint32_t n) {
  const ActivationRecord& key = HotKeyTable[n - 1];
  const KeptActivationRecord rec;
  // Copies just the fields that lie before hotKey, so the member order of ActivationRecord decides
  // what is taken from the stored key.
  std::memcpy(rec.get(), &key, offsetof(ActivationRecord, hotKey));
  rec->hotKey = static_cast<uint8_t>(n);
  SealActivationRecord(*rec);
  // A text-to-speech hot key is not activated here, but its log line is still written.
  if (rec->function != kCodeTextToSpeech) ActivateRecord(nullptr, *rec, 0);
  WriteSystemLog(1, 16, platform::FormatW(u"%s-%d: %s", u_strings[677], static_cast<int>(n), ActivationName(key)).c_str());
}

void RunAction(uint32_t s, bool holiday) {
  const AlarmSlot& slot = AlarmTable.alarms[s];
  const uint32_t action = holiday ? slot.holidayAction : slot.recurringAction;
  const char* wave = holiday ? AlarmTable.holidayWave[s] : AlarmTable.recurringWave[s];
  // The ranges are tested in ascending order; a value between the last hot key and 100001 matches
  // no branch and does nothing. Action 100003 activates template index 2.
  if (action <= kAlarmHotKeyBase) {
    RunFunctionAction(slot, action, wave);
  } else if (action <= kAlarmHotKeyBase + kHotKeyCount) {
    RunHotKeyAction(action - kAlarmHotKeyBase);
  } else if (action >= kAlarmTemplateBase) {
    ActivateTemplate(nullptr, action - kAlarmTemplateBase, 0);
  }
}

}  // namespace

uint32_t DaysInMonth(uint32_t year, uint32_t month) {
  static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

uint8_t AlarmFunctionCode(uint32_t action) {
  if (action >= 1 && action <= 50) return static_cast<uint8_t>(action);
  // The shift keeps codes 51 to 60 clear of the numbered actions: 50 stays 50, 51 becomes 61 and
  // 200 becomes 210.
  if (action >= 51 && action <= 200) return static_cast<uint8_t>(action + 10);
  switch (action) {
    case kAlarmMasterReset: return kCodeMasterReset;
    case kAlarmQuietTest: return kCodeQuietTest;
    case kAlarmCancel: return kCodeCancel;
    case kAlarmPaWave: return kCodeWaveFile;
    case kAlarmSignTimeSync: return kCodeSignTimeSync;
    default: return 0;
  }
}

bool IsAlarmFunctionAction(uint32_t action) { return AlarmFunctionCode(action) != 0; }

void LoadAlarms(int32_t mode) {
  if (mode != 1) return;
  std::memset(&AlarmTable, 0, sizeof AlarmTable);
  read_data_file(kAlarmFileName, &AlarmTable, sizeof AlarmTable);
}

void AlarmTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  if (IsClientStation != 0) return;
  // Advances before the check, so AlarmCursor names the slot looked at last. A pass over all 60
  // slots takes 60 * 25 ms = 1.5 s at the nominal rate.
  AlarmCursor = (AlarmCursor + 1) % kAlarmSlots;
  platform::ClockSource& clock = platform::CurrentClock();
  const int64_t utc = FloorDiv(clock.UtcMicros(), 1000000);
  const int64_t local = utc + clock.LocalOffsetSeconds(utc);
  const SYSTEMTIME now = platform::SystemTimeFromUnix(local);
  // Has to run before Choose, which reads the cache. The day number catches a clock moved from the
  // 5th of one month to the 5th of another, which the day of the month alone would miss.
  if (now.wDay != SunDay || SunCache[1].day != FloorDiv(local, kDay)) ComputeSunTimes(now, FloorDiv(local, kDay));

  const uint32_t s = AlarmCursor;
  const Choice choice = Choose(s, utc, local);
  if (!choice.chosen) return;
  // Marked before the action runs, so a tick that arrives during the action finds the target used.
  // A holiday action sets this mark too.
  AlarmFiredToday[s] = choice.dateKey;
  WriteSystemLog(1, 0, platform::FormatW(u"%s%u", u_strings[953], s + 1).c_str());
  RunAction(s, choice.holiday);
}

namespace {

// A holiday is its date and the time of its action; the pickers' other fields
// (day of the week, milliseconds) mean nothing.
bool SameHoliday(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

// Text fields compare up to their terminator: what follows it is not read.
bool SameText(const char* a, const char* b, size_t size) {
  return platform::FieldText(a, size) == platform::FieldText(b, size);
}

bool SameSlot(const AlarmSlot& a, const AlarmSlot& b) {
  // The number is blanked in copies and compared as text, since bytes after its terminator may
  // differ. The unused bytes still take part in the memcmp.
  AlarmSlot x = a, y = b;
  std::memset(x.destinationNumber, 0, sizeof x.destinationNumber);
  std::memset(y.destinationNumber, 0, sizeof y.destinationNumber);
  return std::memcmp(&x, &y, sizeof x) == 0 &&
         SameText(a.destinationNumber, b.destinationNumber, sizeof a.destinationNumber);
}

}  // namespace

// Compares new with old, so the copy into AlarmTable has to come last. Clearing a mark does not
// make up for a missed target: the alarm fires again just when its window is still open.
void ReplaceAlarmTable(const AlarmFile& table) {
  for (uint32_t i = 0; i < kHolidays; ++i) {
    if (SameHoliday(table.holidays[i].date, AlarmTable.holidays[i].date)) continue;
    for (uint32_t s = 0; s < kAlarmSlots; ++s) {
      HolidayFired[s][i] = 0;
      if (((table.holidayMask[s] | AlarmTable.holidayMask[s]) >> i) & 1) AlarmFiredToday[s] = 0;
    }
  }
  for (uint32_t s = 0; s < kAlarmSlots; ++s) {
    const bool same = SameSlot(table.alarms[s], AlarmTable.alarms[s]) &&
                      SameText(table.recurringWave[s], AlarmTable.recurringWave[s], kAlarmWavePathSize) &&
                      SameText(table.holidayWave[s], AlarmTable.holidayWave[s], kAlarmWavePathSize) &&
                      table.holidayMask[s] == AlarmTable.holidayMask[s];
    if (same) continue;
    AlarmFiredToday[s] = 0;
    for (uint32_t i = 0; i < kHolidays; ++i) HolidayFired[s][i] = 0;
  }
  std::memcpy(&AlarmTable, &table, sizeof AlarmTable);
}

// ---- sun times ----------------------------------------------------------------

namespace {

constexpr float kToRadians = 0.017453292222f;
constexpr float kToDegrees = 57.29578049044f;

// [system] latitude or longitude of varnett.ini within its bounds.
bool ReadPosition(const std::string& path, const char* key, float bound, float* out) {
  std::string text = platform::IniString("system", key, "", path);
  if (text.size() > 255) text.resize(255);
  if (IsNumericText(text.c_str()) == 0) return false;
  const double value = platform::ParseDouble(text);
  // Written as a negated range test so that NaN is refused as well; out is set only on success.
  if (!(value >= -bound && value <= bound)) return false;
  *out = static_cast<float>(value);
  return true;
}

StationPosition ReadStationPosition() {
  const std::string path = platform::ResolveDataPath(DataFolder, "varnett.ini");
  StationPosition p;
  p.known = ReadPosition(path, "latitude", 90, &p.latitude) && ReadPosition(path, "longitude", 180, &p.longitude);
  return p;
}

int32_t SunTimeAt(int32_t which, const StationPosition& position, const SYSTEMTIME& date,
                  const SYSTEMTIME& secondsFrom, SYSTEMTIME* out) {
  *out = {};
  if (!position.known) return -1;
  const float latitude = position.latitude, longitude = position.longitude;
  const float Y = date.wYear, M = date.wMonth, D = date.wDay;
  // N is the day of the year. 2024-03-01 gives n1 91, n2 1, n3 1 and N 61; 2023-03-01 gives n3 2
  // and N 60.
  const float n1 = std::floor(275 * M / 9);
  const float n2 = std::floor((M + 9) / 12);
  const float n3 = 1 + std::floor((Y - 4 * std::floor(Y / 4) + 2) / 3);
  const float N = n1 - n2 * n3 + D - 30;
  const float lngHour = longitude / 15;
  const float t = N + ((which == 1 ? 6 : 18) - lngHour) / 24;
  const float Ma = 0.9856f * t - 3.289f;
  const float L = static_cast<float>(
      std::fmod(Ma + 1.916 * std::sin(Ma * kToRadians) + 0.020 * std::sin(2 * Ma * kToRadians) + 282.634, 360.0));
  float RA = static_cast<float>(std::fmod(kToDegrees * std::atan(0.91764 * std::tan(L * kToRadians)), 360.0));
  // atan gives an angle within 90 degrees of zero, so RA is moved to the quadrant of L: for L 200,
  // RA 18.5 becomes 198.5 degrees, then 13.2 hours.
  RA = (std::floor(L / 90) * 90 - std::floor(RA / 90) * 90 + RA) / 15;
  const float sinDec = static_cast<float>(0.39782 * std::sin(L * kToRadians));
  const float cosDec = static_cast<float>(std::cos(std::asin(sinDec)));
  const float cosH = static_cast<float>((std::sin(-0.83 * kToRadians) - sinDec * std::sin(latitude * kToRadians)) /
                                        (cosDec * std::cos(latitude * kToRadians)));
  // Above 1 the sun stays too low all day and below -1 too high, as happens near the poles; the
  // finite test covers a zero divisor.
  if (!std::isfinite(cosH) || cosH > 1 || cosH < -1) return -1;
  const float acosH = static_cast<float>(kToDegrees * std::acos(cosH));
  const float H = (which == 1 ? 360 - acosH : acosH) / 15;
  const float T = H + RA - 0.06571f * t - 6.622f;
  float UT = static_cast<float>(std::fmod(T - lngHour, 24.0));
  if (UT < 0) UT += 24;
  const int hour = static_cast<int>(UT);
  const int minute = static_cast<int>((UT - hour) * 60);
  // The event as an instant near the local date, converted with the offset
  // in force at that instant; moved by a day when it lands on another date.
  const int64_t day = DaysFromCivil(date.wYear, date.wMonth, date.wDay);
  int64_t instant = day * kDay + hour * 3600 + minute * 60 + secondsFrom.wSecond;
  platform::ClockSource& clock = platform::CurrentClock();
  // UT carries no date, so the first guess may be a day off. At an offset of 10 hours, 20:00 UTC
  // is 06:00 of the next local day, and the instant goes back one day.
  for (int i = 0; i < 2; ++i) {
    const int64_t localDay = FloorDiv(instant + clock.LocalOffsetSeconds(instant), kDay);
    if (localDay == day) break;
    instant += (localDay < day ? kDay : -kDay);
  }
  const SYSTEMTIME local =
      platform::SystemTimeFromUnix(instant + clock.LocalOffsetSeconds(instant), secondsFrom.wMilliseconds);
  if (local.wHour > 23 || local.wMinute > 60) return -1;
  *out = local;
  return 1;
}

}  // namespace

int32_t SunTimeOn(int32_t which, const SYSTEMTIME& date, const SYSTEMTIME& secondsFrom, SYSTEMTIME* out) {
  // Looks up the position anew on each call and leaves the timer's SunCache and SunDay alone.
  return SunTimeAt(which, ReadStationPosition(), date, secondsFrom, out);
}

int32_t SunTimeToday(int32_t which, SYSTEMTIME* out) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return SunTimeOn(which, now, now, out);
}
