#include "station/audio/input_options_stand_in.h"

#include <string>

#include "station/link/stand_in_journal.h"

// Stand-in: the input options dialog's module replaces this.
int32_t CopyInputOptions(uint32_t source, uint32_t dest) {
  RecordStandInCall("CopyInputOptions(" + std::to_string(source) + "," + std::to_string(dest) + ")");
  return 0;
}
