// What the system log and the system alarms reach of the I/O board, which
// lives above them: the board fills this table at start-up. Without it (the
// logs' own tests) the stand-in state of station_stand_ins.h answers.
#pragma once

#include <cstdint>

struct IoBoardServices {
  void (*setOutput)(uint32_t output, uint32_t mode) = nullptr;  // 0 off, 1 on, 2 toggle
  bool (*isOpen)() = nullptr;
  void (*clearFailedLatch)() = nullptr;
  bool (*selfMonitoring)() = nullptr;
};
// The table stays the caller's; null removes it.
void SetIoBoardServices(const IoBoardServices* services);
const IoBoardServices* IoBoardServicesInUse();
