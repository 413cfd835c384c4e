/*
 * Defines the one audio-mode flag, atomic because several threads use it.
 */
#include "station/link/radio_audio_mode.h"

std::atomic<uint8_t> MuLawRadioAudio{0};
