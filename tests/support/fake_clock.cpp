/*
 * Keeps the wall time in microseconds and a separate tick count, and calls NotifyClockAdvanced
 * after each move made here. Advancing moves both counters, while SetUtc and SetLocal move the
 * wall time alone. SetLocal finds its UTC instant by asking LocalOffsetSeconds whether a candidate
 * offset really holds there, so a daylight-saving rule has to be set before it to count.
 */
#include "tests/support/fake_clock.h"

#include <algorithm>

namespace testing_support {

FakeClock::FakeClock(int64_t utcSeconds, int32_t localOffsetSeconds)
    : utcMicros_(utcSeconds * 1000000), offset_(localOffsetSeconds) {
  platform::InstallClock(this);
}

FakeClock::~FakeClock() {
  // Another clock may have been installed since this one; that one stays in place.
  if (&platform::CurrentClock() == this) platform::InstallClock(nullptr);
}

void FakeClock::AdvanceMillis(uint64_t ms) {
  utcMicros_.fetch_add(static_cast<int64_t>(ms) * 1000);
  monoMillis_.fetch_add(ms);
  platform::NotifyClockAdvanced();
}

void FakeClock::SetUtc(int64_t utcSeconds, uint16_t milliseconds) {
  utcMicros_.store(utcSeconds * 1000000 + milliseconds * 1000);
  platform::NotifyClockAdvanced();
}

void FakeClock::SetLocal(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                         uint16_t second) {
  SYSTEMTIME st{};
  st.wYear = year;
  st.wMonth = month;
  st.wDay = day;
  st.wHour = hour;
  st.wMinute = minute;
  st.wSecond = second;
  const int64_t wall = platform::UnixFromSystemTime(st);
  const int32_t base = offset_.load();
  const int32_t shifted = base + dstShift_.load();
  // The first occurrence of the wall time: the larger offset gives the
  // earlier instant. Neither fits inside the skipped hour: take the base one.
  if (shifted != base && LocalOffsetSeconds(wall - std::max(base, shifted)) == std::max(base, shifted)) {
    SetUtc(wall - std::max(base, shifted));
  } else if (LocalOffsetSeconds(wall - std::min(base, shifted)) == std::min(base, shifted)) {
    SetUtc(wall - std::min(base, shifted));
  } else {
    // With base 0 and a shift of 3600 starting at S, wall time S+1800 fails both tests: S-1800
    // lies before the period and S+1800 inside it. The clock is set to S+1800 and reads S+5400
    // locally.
    SetUtc(wall - base);
  }
}

int32_t FakeClock::LocalOffsetSeconds(int64_t utcSeconds) {
  const int32_t base = offset_.load();
  if (utcSeconds >= dstStart_.load() && utcSeconds < dstEnd_.load()) return base + dstShift_.load();
  return base;
}

void FakeClock::SetDaylightSaving(int64_t startUtc, int64_t endUtc, int32_t shiftSeconds) {
  dstStart_.store(startUtc);
  dstEnd_.store(endUtc);
  dstShift_.store(shiftSeconds);
  platform::NotifyClockAdvanced();
}

}  // namespace testing_support
