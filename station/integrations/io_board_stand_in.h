// The I/O board, as the shell opens and closes it and hands it its inputs.
#pragma once

#include <cstdint>

// Stand-in: the I/O boards replace this. 1 opens the configured board and
// starts its input poll (timer 13); 0 closes it.
void OpenIoBoard(uint8_t open);
// Stand-in: the I/O boards replace this. The handler of WM_USER+15.
void HandleIoBoardInputs(uint8_t inputBits, uint32_t readStatus);
// Stand-in: the I/O boards replace this with their settings' "Self monitoring
// supervision" option. While it is on, output 7 is the board's heartbeat and
// input 8 its supervision loop, so system alarms may not use relay 8.
bool IoBoardSelfMonitoring();
// What the stand-in answers (off until set).
extern bool IoBoardSelfMonitoringOption;
