// A clock that stands still until a test moves it. Installing it makes every
// platform time read, the tick count and the message layer's timers use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

#include "platform/clock.h"

namespace testing_support {

class FakeClock final : public platform::ClockSource {
 public:
  // Starts at the given UTC instant (seconds since 1970) with the given local
  // offset, and installs itself. Default: 2026-03-15 12:00:00 UTC, offset 0.
  explicit FakeClock(int64_t utcSeconds = 1773576000, int32_t localOffsetSeconds = 0);
  ~FakeClock() override;  // uninstalls itself

  int64_t UtcMicros() override { return utcMicros_.load(); }
  // The base offset, plus the daylight-saving shift while the instant lies in
  // the daylight-saving period (none unless SetDaylightSaving gave one).
  int32_t LocalOffsetSeconds(int64_t utcSeconds) override;
  uint64_t MonotonicMillis() override { return monoMillis_.load(); }
  // Sleeping advances the clock instead of waiting; on the thread that set a
  // sleep hook, the hook runs first (to give a peer that answers in real time
  // its moment, say).
  void SleepMillis(uint32_t ms) override {
    if (std::this_thread::get_id() == hookThread_.load() && sleepHook_) sleepHook_();
    AdvanceMillis(ms);
  }
  // Sets the hook (empty: none) for the calling thread's sleeps; the other
  // threads' sleeps never touch it.
  void SetSleepHook(std::function<void()> hook) {
    hookThread_.store(std::this_thread::get_id());
    sleepHook_ = std::move(hook);
  }
  // SetSystemClock moves the wall clock (the tick count stays).
  bool SetUtcMicros(int64_t micros) override {
    utcMicros_.store(micros);
    platform::NotifyClockAdvanced();
    return true;
  }

  void AdvanceMillis(uint64_t ms);
  void AdvanceSeconds(uint64_t s) { AdvanceMillis(s * 1000); }
  // Sets the wall clock (UTC seconds) without moving the tick count.
  void SetUtc(int64_t utcSeconds, uint16_t milliseconds = 0);
  // Sets the wall clock from a local calendar time. A time the spring change
  // skips is taken with the offset in force before it (so it lands after the
  // jump); a time the autumn change repeats is its first occurrence.
  void SetLocal(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second);
  void SetLocalOffset(int32_t seconds) { offset_.store(seconds); }
  // A daylight-saving rule: from startUtc (included) to endUtc (excluded) the
  // local offset is the base offset plus shiftSeconds. startUtc == endUtc
  // removes the rule.
  void SetDaylightSaving(int64_t startUtc, int64_t endUtc, int32_t shiftSeconds = 3600);
  void SetTickCount(uint64_t ms) { monoMillis_.store(ms); }

 private:
  std::atomic<int64_t> utcMicros_;
  std::atomic<int32_t> offset_;
  std::atomic<uint64_t> monoMillis_{1000};
  std::atomic<int64_t> dstStart_{0};
  std::atomic<int64_t> dstEnd_{0};
  std::atomic<int32_t> dstShift_{0};
  std::function<void()> sleepHook_;
  std::atomic<std::thread::id> hookThread_{};
};

}  // namespace testing_support
