// Tests of the logs and of the folders above them without the board code: a
// board table whose state the test sets and which records the relays it is
// sent. InstallTestIoBoard puts it in and resets it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/call_recorder.h"
#include "station/logs/io_board_services.h"

// Board kind (0 none) and whether it was opened: the board counts as open
// only when both hold.
inline uint32_t IoBoardKind = 0;
inline bool IoBoardOpened = false;
inline bool IoBoardFailedLatch = false;
inline bool IoBoardSelfMonitoringOption = false;

struct StationCalls {
  std::vector<std::pair<uint32_t, uint32_t>> ioOutputs;  // output, mode
};

namespace io_board_test_table {
inline std::mutex mutex;
inline StationCalls calls;
inline void SetOutput(uint32_t output, uint32_t mode) {
  std::lock_guard hold(mutex);
  calls.ioOutputs.emplace_back(output, mode);
}
inline bool IsOpen() { return IoBoardKind != 0 && IoBoardOpened; }
inline void ClearLatch() { IoBoardFailedLatch = false; }
inline bool SelfMonitoring() { return IoBoardSelfMonitoringOption; }
// The activation's tests read the hot-key relays among the other side outputs
// in the calls the test fakes record.
inline void DriveRelays(int32_t hotKey) { RecordTestCall("DriveHotkeyRelays(" + std::to_string(hotKey) + ")"); }
inline const IoBoardServices table{SetOutput, IsOpen, ClearLatch, SelfMonitoring, DriveRelays};
}  // namespace io_board_test_table

// The relays sent so far, taken.
inline StationCalls TakeStationCalls() {
  std::lock_guard hold(io_board_test_table::mutex);
  StationCalls taken = std::move(io_board_test_table::calls);
  io_board_test_table::calls = StationCalls{};
  return taken;
}

inline void InstallTestIoBoard() {
  IoBoardKind = 0;
  IoBoardOpened = false;
  IoBoardFailedLatch = false;
  IoBoardSelfMonitoringOption = false;
  TakeStationCalls();
  SetIoBoardServices(&io_board_test_table::table);
}
