/*
 * Records each call as text, such as InitTextToSpeech(1), and returns 0 without a voice.
 */
#include "station/audio/text_to_speech_stand_in.h"

#include <string>

#include "station/core/stand_in_journal.h"

// Stand-in: text-to-speech replaces this.
int32_t InitTextToSpeech(int32_t create) {
  RecordStandInCall("InitTextToSpeech(" + std::to_string(create) + ")");
  return 0;
}
