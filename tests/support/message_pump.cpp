#include "tests/support/message_pump.h"

#include "platform/messages.h"

namespace testing_support {

void AdvanceAndPump(FakeClock& clock, uint64_t ms) {
  const uint64_t end = clock.MonotonicMillis() + ms;
  for (;;) {
    if (!platform::PumpMessages()) return;
    const auto next = platform::MillisUntilNextTimer();
    const uint64_t now = clock.MonotonicMillis();
    if (!next || now + *next > end) break;
    clock.AdvanceMillis(*next);
  }
  const uint64_t now = clock.MonotonicMillis();
  if (end > now) clock.AdvanceMillis(end - now);
  platform::PumpMessages();
}

}  // namespace testing_support
