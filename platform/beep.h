// A short sine tone on the audio output (the operator's click for a board input).
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Plays hertz for ms milliseconds without waiting for the end.
void Beep(uint32_t hertz, uint32_t ms);
// Tests: the tones go to hook instead of the audio output; null restores it.
void SetBeepHook(std::function<void(uint32_t hertz, uint32_t ms)> hook);

}  // namespace platform
