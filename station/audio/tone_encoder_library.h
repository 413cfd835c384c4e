// The tone encoder library that the tone thread synthesises with.
#pragma once

#include "platform/win_types.h"

// "ZNV_Encoder.dll", loaded while the main window is created and freed at
// shutdown; null when it could not be loaded (its users check it).
extern HMODULE EncoderLibrary;
