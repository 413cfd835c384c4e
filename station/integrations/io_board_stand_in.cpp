#include "station/integrations/io_board_stand_in.h"

#include <string>

#include "station/core/stand_in_journal.h"

// Stand-in: the I/O boards replace this.
void OpenIoBoard(uint8_t open) { RecordStandInCall("OpenIoBoard(" + std::to_string(open) + ")"); }
void HandleIoBoardInputs(uint8_t inputBits, uint32_t readStatus) {
  RecordStandInCall("HandleIoBoardInputs(" + std::to_string(inputBits) + ", " + std::to_string(readStatus) + ")");
}
