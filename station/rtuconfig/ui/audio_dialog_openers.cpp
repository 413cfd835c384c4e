/*
 * Returns one zero-initialised table, built on first call and shared.
 */
#include "station/rtuconfig/ui/audio_dialog_openers.h"

AudioDialogOpeners& AudioDialogs() {
  static AudioDialogOpeners openers{};
  return openers;
}
