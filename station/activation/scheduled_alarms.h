// Scheduled alarms (auto activations): up to 60 alarms of alarms.dat, each
// firing its stored action once on the days its recurrence selects, at a fixed
// time of day or relative to today's sunrise or sunset, with 20 shared holiday
// dates whose holiday action replaces the recurring one. A server station's
// timer 9 checks one alarm per 25 ms tick. UI thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

#pragma pack(push, 1)

struct AlarmSlot {
  uint8_t recurrence;  // 1 daily, 2 weekly, 3 monthly; 0 never saved (never fires)
  uint8_t unused1[3];
  uint32_t recurringAction;
  uint32_t holidayAction;
  uint8_t destinationKind;    // 0 all-call, 1 zone, 2 one RTU
  char destinationNumber[4];  // decimal text, at most 3 digits
  uint8_t weekdays;  // weekly: mask, bit 0 Sunday .. bit 6 Saturday; monthly: weekday 0..6
  uint8_t week;      // monthly: 0 first .. 3 fourth, 4 last
  uint8_t unused19;
  SYSTEMTIME time;      // fixed: the time of day; sun-relative: the offset (hour, minute, second)
  uint16_t timeKind;    // 0 fixed, 1 sunrise, 2 sunset
  uint16_t offsetSign;  // 0 before, 1 after
  uint8_t unused40[6];
  uint16_t enabled;  // 1 on
  uint8_t unused48[8];
};
static_assert(sizeof(AlarmSlot) == 56);
static_assert(offsetof(AlarmSlot, recurrence) == 0);
static_assert(offsetof(AlarmSlot, recurringAction) == 4);
static_assert(offsetof(AlarmSlot, holidayAction) == 8);
static_assert(offsetof(AlarmSlot, destinationKind) == 12);
static_assert(offsetof(AlarmSlot, destinationNumber) == 13);
static_assert(offsetof(AlarmSlot, weekdays) == 17);
static_assert(offsetof(AlarmSlot, week) == 18);
static_assert(offsetof(AlarmSlot, time) == 20);
static_assert(offsetof(AlarmSlot, timeKind) == 36);
static_assert(offsetof(AlarmSlot, offsetSign) == 38);
static_assert(offsetof(AlarmSlot, enabled) == 46);

// A holiday: the year, month and day of date give the date, its hour, minute
// and second the time of the holiday action.
struct HolidayDate {
  SYSTEMTIME date;
  uint8_t unused16[2];
};
static_assert(sizeof(HolidayDate) == 18);

inline constexpr uint32_t kAlarmSlots = 60;
inline constexpr uint32_t kHolidays = 20;
inline constexpr uint32_t kAlarmWavePathSize = 256;

// alarms.dat, byte for byte.
struct AlarmFile {
  AlarmSlot alarms[kAlarmSlots];
  HolidayDate holidays[kHolidays];
  char recurringWave[kAlarmSlots][kAlarmWavePathSize];  // 8-bit paths, used with action 1004
  char holidayWave[kAlarmSlots][kAlarmWavePathSize];
  uint32_t holidayMask[kAlarmSlots];  // bit i: holiday i + 1 applies
  uint32_t unused;
};

#pragma pack(pop)

inline constexpr uint32_t kAlarmFileSize = 34684;
inline constexpr char kAlarmFileName[] = "alarms.dat";
static_assert(sizeof(AlarmFile) == kAlarmFileSize);
static_assert(offsetof(AlarmFile, alarms) == 0);
static_assert(offsetof(AlarmFile, alarms[59]) == 59 * 56);
static_assert(offsetof(AlarmFile, holidays) == 3360);
static_assert(offsetof(AlarmFile, recurringWave) == 3720);
static_assert(offsetof(AlarmFile, holidayWave) == 19080);
static_assert(offsetof(AlarmFile, holidayMask) == 34440);
static_assert(offsetof(AlarmFile, unused) == 34680);

// Actions (the same coding for the recurring and the holiday action).
inline constexpr uint32_t kAlarmMasterReset = 1001;
inline constexpr uint32_t kAlarmQuietTest = 1002;
inline constexpr uint32_t kAlarmCancel = 1003;
inline constexpr uint32_t kAlarmPaWave = 1004;
inline constexpr uint32_t kAlarmSignTimeSync = 1005;
inline constexpr uint32_t kAlarmHotKeyBase = 10000;     // 10001..10050: hot key n
inline constexpr uint32_t kAlarmTemplateBase = 100001;  // and up: template index value - 100001

// The function code an action sends (0: none): 1..50 -> k, 51..200 -> k + 10,
// 1001..1005 -> 51, 52, 53, 55, 59.
uint8_t AlarmFunctionCode(uint32_t action);
// True for the actions the destination applies to (1..200, 1001..1005).
bool IsAlarmFunctionAction(uint32_t action);

// The alarms in memory, as read at start-up and replaced by Alarm Setup's Save.
extern AlarmFile AlarmTable;

// Scheduler state (not persisted). AlarmFiredToday[slot] and
// HolidayFired[slot][holiday] hold the local date (yyyymmdd) whose target last
// fired, 0 for none: each target fires once, and a window that runs past
// midnight is still its own date's.
extern uint32_t AlarmCursor;
extern uint32_t AlarmFiredToday[kAlarmSlots];
extern uint32_t HolidayFired[kAlarmSlots][kHolidays];
extern SYSTEMTIME SunriseToday;
extern SYSTEMTIME SunsetToday;
// The day of the month the sun times are for; 0 makes the next tick recompute
// them (System Setup's Save sets it, as the position may have changed).
extern int32_t SunDay;

// Mode 1: clears AlarmTable and reads alarms.dat into it (a short or missing
// file leaves the rest zero). Any other mode does nothing.
void LoadAlarms(int32_t mode);
// Timer 9 of the main window (25 ms): checks the next slot.
void AlarmTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);

// Today's sunrise (which 1) or sunset (which 0) in local time from [system]
// latitude and longitude of varnett.ini: 1, or -1 with out all zero when the
// position is missing or invalid or the sun does not rise or set today.
int32_t SunTimeToday(int32_t which, SYSTEMTIME* out);
// The same for a given local date (year, month, day of date); the seconds and
// milliseconds of out come from secondsFrom.
int32_t SunTimeOn(int32_t which, const SYSTEMTIME& date, const SYSTEMTIME& secondsFrom, SYSTEMTIME* out);

// Alarm Setup's Save: replaces AlarmTable with table and re-arms only what
// changed (a slot whose fields, wave file texts or mask differ; a holiday whose
// date or time differs, for the slots that use it).
void ReplaceAlarmTable(const AlarmFile& table);

// Days of a month under the Gregorian leap rule.
uint32_t DaysInMonth(uint32_t year, uint32_t month);
