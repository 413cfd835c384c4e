// The text-to-speech engine, as the program entry starts it and the shutdown
// releases it.
#pragma once

#include <cstdint>

// Stand-in: text-to-speech replaces this. 1 creates the voice and applies the
// [tts] settings, 0 releases it. The platform result of the creation (0 = done).
int32_t InitTextToSpeech(int32_t create);
