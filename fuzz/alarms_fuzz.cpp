// alarms.dat from a client station on any bytes: the image is loaded with
// LoadAlarms and every slot gets the scheduler's tick at its own targets (its
// fixed time, its sun time with its offset, the times of its holidays) and at
// a time the input chooses, with or without a daylight-saving change that day. Nothing may
// crash or read outside the table; the table holds the file's bytes (the rest
// zero); a firing is keyed on a real date.
//
// Input bytes 0..3: seconds into 2026 of the chosen time (local, UTC-5);
// byte 4 bit 0: a daylight-saving period around it; bit 1: the station's
// position in varnett.ini (else none, and no sun-relative alarm fires); the
// rest: alarms.dat.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_station.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ui_services.h"
#include "station/activation/activation_record.h"
#include "station/activation/scheduled_alarms.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/outgoing_queue.h"

namespace {

constexpr int64_t kYearStart = 1767243600;  // 2026-01-01 00:00:00 at UTC-5
constexpr int32_t kBase = -5 * 3600;

class SetClock final : public platform::ClockSource {
 public:
  int64_t UtcMicros() override { return utc_.load() * 1000000; }
  int32_t LocalOffsetSeconds(int64_t t) override {
    return dst_ && t >= dstStart_ && t < dstEnd_ ? kBase + 3600 : kBase;
  }
  uint64_t MonotonicMillis() override { return millis_.load(); }
  void SleepMillis(uint32_t ms) override {
    millis_ += ms;
    utc_ += ms / 1000;
  }
  void Set(int64_t utc) { utc_ = utc; }
  void Rule(bool on, int64_t start, int64_t end) {
    dst_ = on;
    dstStart_ = start;
    dstEnd_ = end;
  }

 private:
  std::atomic<int64_t> utc_{kYearStart};
  std::atomic<uint64_t> millis_{1000};
  bool dst_ = false;
  int64_t dstStart_ = 0, dstEnd_ = 0;
};

SetClock g_clock;
std::string g_folder;
std::unique_ptr<BaseRecord> g_settings;

void Remove() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}
void Quiet(const char*) {}

bool ValidKey(uint32_t key) {
  if (key == 0) return true;
  const uint32_t month = key / 100 % 100, day = key % 100;
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(key / 10000, month);
}

// Whether anything fired since the queue was last emptied: only a firing's
// action changes the queue.
bool g_fired = true;

// One round of 60 ticks at a time, so that every slot is checked once at it.
void RoundAt(int64_t utc) {
  static uint32_t firedBefore[kAlarmSlots];
  static uint32_t holidaysBefore[kAlarmSlots][kHolidays];
  std::memcpy(firedBefore, AlarmFiredToday, sizeof firedBefore);
  std::memcpy(holidaysBefore, HolidayFired, sizeof holidaysBefore);
  g_clock.Set(utc);
  for (uint32_t i = 0; i < kAlarmSlots; ++i) AlarmTimerProc(nullptr, 0, 9, 0);
  if (std::memcmp(firedBefore, AlarmFiredToday, sizeof firedBefore) != 0 ||
      std::memcmp(holidaysBefore, HolidayFired, sizeof holidaysBefore) != 0) {
    g_fired = true;
  }
}

// The tick that checks slot s (the scheduler checks the slot after its
// cursor) at a time: the slot's own times need no round of the other 59,
// whose own times come in their own ticks.
void TickAt(uint32_t s, int64_t utc) {
  const uint32_t fired = AlarmFiredToday[s];
  uint32_t holidays[kHolidays];
  std::memcpy(holidays, HolidayFired[s], sizeof holidays);
  AlarmCursor = (s + kAlarmSlots - 1) % kAlarmSlots;
  g_clock.Set(utc);
  AlarmTimerProc(nullptr, 0, 9, 0);
  if (AlarmFiredToday[s] != fired || std::memcmp(holidays, HolidayFired[s], sizeof holidays) != 0) g_fired = true;
}

// Empties the outgoing queue; a queue that held entries makes every time new.
// The queue (over 500 entries) is cleared only when a firing may have changed it,
// and only its live entries and the head: the queue keeps every entry past its
// count zero (an entry is written at the count, and a removal clears the one
// it frees), and only the head is written while the queue may be empty.
void EmptyQueue() {
  if (!g_fired && OutgoingQueue.count == 0) return;
  const uint32_t live = std::clamp<uint32_t>(OutgoingQueue.count, 1, kQueueEntries);
  std::memset(OutgoingQueue.entries, 0, sizeof(OutgoingQueueEntry) * live);
  OutgoingQueue.count = 0;
  g_fired = false;
}

// varnett.ini with the station's position or without one (the keys under
// other names), written only when the input's choice differs from the last
// input's. The file is always there: a missing one is looked for in the whole
// folder at every read. Both forms parse into as many blocks, so that a
// switch leaves the ini layer's cache holding as many allocations as before
// (an input that ends with more is run again by libFuzzer), and differ in
// size, so that a parse is never taken for the other's. The file's time is
// set to 2000: the ini layer trusts its parse of a file changed within the
// last 20 ms only after reading the file again, at every position read and
// every system log line.
void Position(bool known) {
  static int written = -1;
  if (written == static_cast<int>(known)) return;
  const char* text = known ? "[system]\r\nlatitude=40.7128\r\nlongitude=-74.0060\r\n"
                           : "[system]\r\nlatitude0=40.7128\r\nlongitude0=-74.0060\r\n";
  const std::string path = platform::JoinPath(g_folder, "varnett.ini");
  fuzz_station::WriteInPlace(path, text);
  if (!platform::SetFileModifiedTime(path, 946684800)) std::abort();
  written = static_cast<int>(known);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzz_station::ScratchFolder("alarms_fuzz");
  std::atexit(Remove);
  platform::InstallClock(&g_clock);
  platform::SetPlatformLogSink(&Quiet);
  DataFolder = g_folder;
  // The media folder, empty: an activation's sound (ding.wav when sound.ini
  // names none) is looked for there, and in the working folder when none is set.
  MediaFolder = platform::JoinPath(g_folder, "media");
  if (::mkdir(MediaFolder.c_str(), 0755) != 0) std::abort();
  IsClientStation = 0;
  RtuCount = 8;
  GroupAddressBase = 300;
  LoadDefaultStrings();
  g_settings = std::make_unique<BaseRecord>();
  std::memset(g_settings.get(), 0, sizeof(BaseRecord));
  std::strcpy(g_settings->ownStationNumberText, "901");
  ActiveSettings = g_settings.get();
  platform::WriteFileAtomic(platform::JoinPath(g_folder, "base.dat"),
                            std::string(reinterpret_cast<const char*>(g_settings.get()), sizeof(BaseRecord)));
  platform::CreateEmptyFileIfMissing(platform::JoinPath(g_folder, "alarmlog.dat"));
  fuzz_station::WriteEmptySettings(g_folder, {"sound.ini"});  // read at every activation's sound
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  uint32_t seconds;
  std::memcpy(&seconds, data, 4);
  const int64_t chosen = kYearStart + seconds % (365 * 86400);
  g_clock.Rule((data[4] & 1) != 0, chosen - 3 * 3600, chosen + 86400);
  const std::string image(reinterpret_cast<const char*>(data) + 5, size - 5);
  fuzz_station::WriteInPlace(platform::JoinPath(g_folder, kAlarmFileName), image);

  std::memset(AlarmFiredToday, 0, sizeof AlarmFiredToday);
  std::memset(HolidayFired, 0, sizeof HolidayFired);
  EmptyQueue();
  Position((data[4] & 2) != 0);
  SunDay = 0;
  LoadAlarms(1);
  const size_t kept = std::min(image.size(), sizeof(AlarmFile));
  const auto* table = reinterpret_cast<const uint8_t*>(&AlarmTable);
  if (std::memcmp(table, image.data(), kept) != 0) std::abort();
  static const AlarmFile zero{};  // compared whole: a loop of byte tests is traced at every byte
  if (std::memcmp(table + kept, &zero, sizeof(AlarmFile) - kept) != 0) std::abort();

  RoundAt(chosen);
  // A time of day on the chosen date (local wall clock) as the UTC instant,
  // with the offset in force then, plus `after` seconds.
  const int64_t midnight = (chosen + kBase) / 86400 * 86400;  // local seconds
  const auto at = [midnight](const SYSTEMTIME& t, int64_t after) {
    const int64_t wall = midnight + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
    return wall - g_clock.LocalOffsetSeconds(wall - kBase) + after;
  };
  for (uint32_t s = 0; s < kAlarmSlots; ++s) {
    const AlarmSlot& slot = AlarmTable.alarms[s];
    TickAt(s, at(slot.time, 5));
    TickAt(s, at(slot.time, 20));
    if (slot.timeKind == 1 || slot.timeKind == 2) {  // sunrise or sunset with the slot's time as its offset
      const SYSTEMTIME& sun = slot.timeKind == 1 ? SunriseToday : SunsetToday;
      const int64_t offset = slot.time.wHour * 3600 + slot.time.wMinute * 60 + slot.time.wSecond;
      TickAt(s, at(sun, (slot.offsetSign == 0 ? -offset : offset) + 5));
    }
    for (uint32_t i = 0; i < kHolidays; ++i) {
      if (((AlarmTable.holidayMask[s] >> i) & 1) != 0) TickAt(s, at(AlarmTable.holidays[i].date, 5));
    }
    EmptyQueue();
  }
  for (uint32_t s = 0; s < kAlarmSlots; ++s) {
    if (!ValidKey(AlarmFiredToday[s])) std::abort();
    for (uint32_t i = 0; i < kHolidays; ++i) {
      if (!ValidKey(HolidayFired[s][i])) std::abort();
    }
  }
  return 0;
}
