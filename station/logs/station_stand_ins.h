// Services of the link and the I/O board that the system
// log and the system alarms call before their owners exist. Each
// keeps its final signature and records what it was asked, for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

// Stand-in: the I/O board of the integrations replaces SetIoBoardOutput
// (output 0..7; 0 off, 1 on, 2 toggle) and the board state below.
void SetIoBoardOutput(uint32_t output, uint32_t state);
// Board kind (0 none, 1 PCIe-1760, 2 Measurement Computing, 3 X-432) and
// whether it was opened; relays are refreshed only on a configured, open board.
extern uint32_t IoBoardKind;
extern bool IoBoardOpened;
// Set when the board or its supervision failed.
extern bool IoBoardFailedLatch;
bool IsIoBoardOpen();
void ClearIoBoardFailedLatch();

// ---- what the stand-ins recorded (goes with the stand-ins) ----
struct StationCalls {
  std::vector<std::pair<uint32_t, uint32_t>> ioOutputs;  // output, state
};
StationCalls TakeStationCalls();
