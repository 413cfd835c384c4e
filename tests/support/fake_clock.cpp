#include "tests/support/fake_clock.h"

namespace testing_support {

FakeClock::FakeClock(int64_t utcSeconds, int32_t localOffsetSeconds)
    : utcMicros_(utcSeconds * 1000000), offset_(localOffsetSeconds) {
  platform::InstallClock(this);
}

FakeClock::~FakeClock() {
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
  SetUtc(platform::UnixFromSystemTime(st) - offset_.load());
}

}  // namespace testing_support
