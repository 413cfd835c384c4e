// What the system log, the system alarms and the activation reach of the I/O
// board, which lives above them: the board fills this table at start-up.
// Without it (no board code in the program, the lower folders' own tests) the
// calls below do nothing and answer "no board".
#pragma once

#include <cstdint>

struct IoBoardServices {
  void (*setOutput)(uint32_t output, uint32_t mode) = nullptr;  // 0 off, 1 on, 2 toggle
  bool (*isOpen)() = nullptr;
  void (*clearFailedLatch)() = nullptr;
  bool (*selfMonitoring)() = nullptr;
  void (*driveHotkeyRelays)(int32_t hotKey) = nullptr;
};
// The table stays the caller's; null removes it.
void SetIoBoardServices(const IoBoardServices* services);
const IoBoardServices* IoBoardServicesInUse();

// Relay output 0..7: mode 0 off, 1 on, 2 toggle.
void SetIoBoardOutput(uint32_t output, uint32_t mode);
// Whether a board of a configured kind is open.
bool IsIoBoardOpen();
// Clears the board's failed state (an I/O-board alarm reset; a board still
// failed is reported again).
void ClearIoBoardFailedLatch();
// The "Self monitoring supervision" option: while it is on, relay 8 is the
// board's heartbeat and input 8 its supervision loop, so system alarms may
// not use relay 8.
bool IoBoardSelfMonitoring();
// The relays of a hot key (1..50) switched on for their durations, from the
// activation; -1 (a cancel) matches no relay and only switches relays off
// when the board's auto cancel is on.
void DriveHotkeyRelays(int32_t hotKey);
