/*
 * Defines the one handle, null until the encoder library is loaded.
 */
#include "station/audio/tone_encoder_library.h"

HMODULE EncoderLibrary = nullptr;
