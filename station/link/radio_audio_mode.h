// How the radio channels take audio. 0 at start: unsigned 8-bit PCM after
// the mode command "AUDIO"; 1 once the radio interface has announced mu-law
// in its serial XML console ping answer: G.711 mu-law after "AU8IO". Set by
// the serial XML console, read by the audio senders (any thread).
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> MuLawRadioAudio;
