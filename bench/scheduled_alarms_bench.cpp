// The scheduler's 25 ms tick (timer 9) over 60 alarms of every kind (fixed,
// sunrise, sunset; daily, weekly, monthly; all 20 holidays dated today), none
// of them due, on the machine's clock and time zone. Goal: under 20 us.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "station/activation/scheduled_alarms.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"

namespace {

void SchedulerTick(benchmark::State& state) {
  char pattern[] = "/tmp/ossary_alarms_bench_XXXXXX";
  const std::string folder = mkdtemp(pattern);
  DataFolder = folder;
  IsClientStation = 0;
  LoadDefaultStrings();
  const std::string ini = platform::JoinPath(folder, "varnett.ini");
  platform::WriteIniString("system", "latitude", "40.7128", ini);
  platform::WriteIniString("system", "longitude", "-74.0060", ini);

  SYSTEMTIME now{};
  GetLocalTime(&now);
  std::memset(&AlarmTable, 0, sizeof AlarmTable);
  for (uint32_t s = 0; s < kAlarmSlots; ++s) {
    AlarmSlot& a = AlarmTable.alarms[s];
    a.recurrence = static_cast<uint8_t>(1 + s % 3);
    a.weekdays = s % 3 == 1 ? 0x7F : static_cast<uint8_t>(now.wDayOfWeek);
    a.week = static_cast<uint8_t>(s % 5);
    a.recurringAction = 1 + s;
    a.enabled = 1;
    a.timeKind = static_cast<uint16_t>(s % 3);
    a.time.wHour = static_cast<uint16_t>((now.wHour + 6) % 24);  // hours away from now and from sun times
    a.time.wMinute = static_cast<uint16_t>(s);
    if (a.timeKind != 0) a.time.wHour = 0;
    AlarmTable.holidayMask[s] = s % 2 == 0 ? 0xFFFFF : 0;
  }
  for (uint32_t i = 0; i < kHolidays; ++i) {
    AlarmTable.holidays[i].date = now;
    AlarmTable.holidays[i].date.wHour = static_cast<uint16_t>((now.wHour + 12) % 24);
  }
  SunDay = 0;
  AlarmTimerProc(nullptr, 0, 9, 0);  // the day's sun times
  for (auto _ : state) {
    AlarmTimerProc(nullptr, 0, 9, 0);
    benchmark::DoNotOptimize(AlarmCursor);
  }
  std::filesystem::remove_all(folder);
  DataFolder.clear();
}
BENCHMARK(SchedulerTick);

}  // namespace
