// The station's one timer-only wait, for the logic that must wait on the UI
// thread while the link ticks go on (the announcement audio, the radio audio's
// start sequence): posted messages and user input stay queued meanwhile.
#pragma once

#include <cstdint>
#include <functional>

// Runs the due timers, and only them, until done() or limitMs of the clock
// have passed; the clock moves on between the timers' due times. Without any
// timer left nothing can make progress, so the wait ends early unless it is a
// plain wait (idleToo). A timer procedure that is running is not entered
// again. Returns done() at the end.
bool PumpTimersUntil(const std::function<bool()>& done, uint32_t limitMs, bool idleToo = false);
