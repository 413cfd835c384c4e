/*
 * Runs due timers and sleeps until the next one in turn, testing the condition before and after
 * each round.
 */
#include "station/core/timer_wait.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/messages.h"

bool PumpTimersUntil(const std::function<bool()>& done, uint32_t limitMs, bool idleToo) {
  const uint64_t start = GetTickCount64();
  while (!done()) {
    platform::PumpTimersOnly();
    if (done()) break;
    const auto next = platform::MillisUntilNextTimer();
    const uint64_t elapsed = GetTickCount64() - start;
    if ((!next && !idleToo) || elapsed >= limitMs) break;
    // elapsed is below limitMs here, so the upper bound is at least 1 and the sleep cannot overrun
    // the limit.
    Sleep(static_cast<uint32_t>(std::clamp<uint64_t>(next.value_or(limitMs), 1, limitMs - elapsed)));
  }
  return done();
}
