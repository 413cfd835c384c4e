// The I/O board, as the shell opens and closes it and hands it its inputs.
#pragma once

#include <cstdint>

// Stand-in: the I/O boards replace this. 1 opens the configured board and
// starts its input poll (timer 13); 0 closes it.
void OpenIoBoard(uint8_t open);
// Stand-in: the I/O boards replace this. The handler of WM_USER+15.
void HandleIoBoardInputs(uint8_t inputBits, uint32_t readStatus);
// Its "Self monitoring supervision" option: station/logs/io_board_option_stand_in.h.
