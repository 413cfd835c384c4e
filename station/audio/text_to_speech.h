// The station's text-to-speech voice: created at program start, configured
// from varnett.ini [tts], reconfigured when the operator saves the settings
// and released at shutdown. Text is spoken into a WAV file that an
// announcement then sends, or aloud on the PC's audio output.
//
// [tts] keys (decimal text): "voice", the index among the installed voices
// (platform/speech.h gives their order); "rate", -10..10; "volume", 0..100.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/speech.h"

// The voice; null until InitTextToSpeech(1) succeeds and after InitTextToSpeech(0).
extern std::unique_ptr<platform::SpeechEngine> TtsVoice;

// The defaults: applied when a key is missing, and shown by the settings
// dialog (and written by its Load Default).
inline constexpr int32_t kTtsAppliedRate = 0;
inline constexpr int32_t kTtsShownRate = -2;
inline constexpr int32_t kTtsVolume = 100;

// 1 creates the voice and applies [tts]; when it cannot be created the box
// "Error initializing Text to Speech voice." is shown over the main window and
// the voice stays absent. 0 releases it. The result of the creation (0 done,
// below 0 failed); 0 for a release.
int32_t InitTextToSpeech(int32_t create);
// Applies [tts] to the voice: voice (default 0; an index past the installed
// voices keeps the voice), rate (default 0) and volume (default 100). Without
// a voice nothing.
void ApplyTtsSettings();
// Speaks text aloud and returns when it has been played: -1 without a voice,
// else 0 done or below 0 failed.
int32_t SpeakText(const char16_t* text);
// Speaks text into the WAV file wavePath in stream format 4 (8,000 Hz) or 8
// (11,025 Hz), 8-bit mono, replacing the file only when the speech is whole:
// 1 written, 0 a step failed (the file as it was), -1 without a voice.
int32_t SpeakTextToWave(const char16_t* text, uint32_t format, const char* wavePath);
