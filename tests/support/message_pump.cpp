/*
 * Pumps the message queue on behalf of tests, either in fake time or in real time. AdvanceAndPump
 * moves a fake clock from one timer to the next, while PostedMessageWaiter sleeps on a condition
 * variable that its hook signals for each post. Both waiting methods repeat the same cycle: note
 * the post count, pump, test the predicate, then sleep until the count changes or a limit passes.
 */
#include "tests/support/message_pump.h"

#include <algorithm>
#include <chrono>

#include "platform/messages.h"

namespace testing_support {

void AdvanceAndPump(FakeClock& clock, uint64_t ms) {
  const uint64_t end = clock.MonotonicMillis() + ms;
  for (;;) {
    if (!platform::PumpMessages()) return;
    const auto next = platform::MillisUntilNextTimer();
    const uint64_t now = clock.MonotonicMillis();
    // A timer due exactly at the end is still stepped to. Advancing 60 ms with a 25 ms timer stops
    // at 25 and 50; the next due time, 75, lies beyond the end, so the last 10 ms are added after
    // the loop.
    if (!next || now + *next > end) break;
    clock.AdvanceMillis(*next);
  }
  const uint64_t now = clock.MonotonicMillis();
  if (end > now) clock.AdvanceMillis(end - now);
  platform::PumpMessages();
}

PostedMessageWaiter::PostedMessageWaiter() {
  platform::SetMessageWakeHook([this] {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ++posts_;
    }
    posted_.notify_all();
  });
}

PostedMessageWaiter::~PostedMessageWaiter() { platform::SetMessageWakeHook(nullptr); }

bool PostedMessageWaiter::PumpUntil(const std::function<bool()>& pred, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    uint64_t seen = 0;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      // Read before pumping, so that a post arriving during the pump or the predicate makes the
      // counts differ and the wait below returns at once instead of missing it.
      seen = posts_;
    }
    platform::PumpMessages();
    if (pred()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // A peer's change that posts nothing (a server's reply bytes) is seen
    // within 50 ms.
    std::unique_lock<std::mutex> hold(mutex_);
    posted_.wait_until(hold, std::min(deadline, now + std::chrono::milliseconds(50)), [&] { return posts_ != seen; });
  }
}

bool PostedMessageWaiter::PumpUntilQuiet(const std::function<bool()>& pred, int quietMs, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    uint64_t seen = 0;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      seen = posts_;
    }
    platform::PumpMessages();
    if (pred()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::unique_lock<std::mutex> hold(mutex_);
    if (!posted_.wait_until(hold, std::min(deadline, now + std::chrono::milliseconds(quietMs)),
                            [&] { return posts_ != seen; })) {
      // The hook locks mutex_ too, so it must be free while messages are pumped, as a handler may
      // post. This last pump and test catch a change that came with the end of the quiet time.
      hold.unlock();
      platform::PumpMessages();
      return pred();
    }
  }
}

}  // namespace testing_support
