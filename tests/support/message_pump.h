// Drives the message layer's timers from a fake clock.
#pragma once

#include <cstdint>

#include "tests/support/fake_clock.h"

namespace testing_support {

// Moves the fake clock forward by ms, stepping from one timer due time to the
// next and pumping messages and timers at each step (and at the start and the
// end), so that a 25 ms timer fires exactly 40 times over 1000 ms. Stops
// stepping early, with the quit message left pending, when a pump meets it.
void AdvanceAndPump(FakeClock& clock, uint64_t ms);

}  // namespace testing_support
