// The only way the station reads time. A clock source can be installed (tests
// install a fake one and advance it); timers of platform/messages.h run from
// the tick count of the installed source.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace platform {

// Where time comes from. The real source reads the system clocks; a fake one
// (tests/support/fake_clock.h) is advanced by hand.
class ClockSource {
 public:
  virtual ~ClockSource() = default;
  // Microseconds since 1970-01-01 00:00:00 UTC.
  virtual int64_t UtcMicros() = 0;
  // Offset of local time from UTC, in seconds, at the given UTC instant.
  virtual int32_t LocalOffsetSeconds(int64_t utcSeconds) = 0;
  // Monotonic milliseconds since an arbitrary start; never goes back.
  virtual uint64_t MonotonicMillis() = 0;
  // Wait for the given time. The fake source advances itself instead.
  virtual void SleepMillis(uint32_t ms) = 0;
  // Sets the wall clock (microseconds since 1970, UTC); false when this
  // source cannot be set. The real source sets the machine's clock.
  virtual bool SetUtcMicros(int64_t) { return false; }
};

// Installs a clock source for the whole process; nullptr restores the real one.
// The caller keeps ownership and must uninstall before destroying it.
void InstallClock(ClockSource* source);
ClockSource& CurrentClock();

// Called (on the installing thread) whenever a fake clock moves, so that the
// message loop can recompute its next timer. Set by platform/messages.cpp.
void SetClockAdvanceHook(void (*hook)());
void NotifyClockAdvanced();

// Broken-down conversions between seconds since 1970 (UTC) and SYSTEMTIME.
SYSTEMTIME SystemTimeFromUnix(int64_t seconds, uint16_t milliseconds = 0);
int64_t UnixFromSystemTime(const SYSTEMTIME& st);  // fields taken as they are, no zone

}  // namespace platform

// Current UTC time.
void GetSystemTime(SYSTEMTIME* out);
// Current local time.
void GetLocalTime(SYSTEMTIME* out);
// Seconds since 1970 (UTC).
int64_t UnixTimeNow();
// Milliseconds since start, wrapping every 49.7 days.
uint32_t GetTickCount();
uint64_t GetTickCount64();
// Waits (or, under a fake clock, advances the clock by) the given milliseconds.
void Sleep(uint32_t ms);
// Sets the clock of the installed source to the given UTC time: the machine's
// clock for the real source (it needs CAP_SYS_TIME; without it nothing changes
// and the result is FALSE), the fake clock's wall time in tests.
BOOL SetSystemClock(const SYSTEMTIME& utc);
