/*
 * Forwards I/O board calls through a table of function pointers that is installed at run time.
 * Each call fetches the table once and checks both it and the entry needed; if either is null,
 * actions do nothing and questions answer false.
 */
#include "station/logs/io_board_services.h"

#include <atomic>

namespace {
// Only the pointer is atomic. The table behind it is not copied, so it must stay alive while calls
// may still use it.
std::atomic<const IoBoardServices*> g_ioBoard{nullptr};
}  // namespace

void SetIoBoardServices(const IoBoardServices* services) { g_ioBoard.store(services); }
const IoBoardServices* IoBoardServicesInUse() { return g_ioBoard.load(); }

void SetIoBoardOutput(uint32_t output, uint32_t mode) {
  const IoBoardServices* board = IoBoardServicesInUse();
  if (board != nullptr && board->setOutput != nullptr) board->setOutput(output, mode);
}

bool IsIoBoardOpen() {
  const IoBoardServices* board = IoBoardServicesInUse();
  return board != nullptr && board->isOpen != nullptr && board->isOpen();
}

void ClearIoBoardFailedLatch() {
  const IoBoardServices* board = IoBoardServicesInUse();
  if (board != nullptr && board->clearFailedLatch != nullptr) board->clearFailedLatch();
}

void DriveHotkeyRelays(int32_t hotKey) {
  const IoBoardServices* board = IoBoardServicesInUse();
  if (board != nullptr && board->driveHotkeyRelays != nullptr) board->driveHotkeyRelays(hotKey);
}

bool IoBoardSelfMonitoring() {
  const IoBoardServices* board = IoBoardServicesInUse();
  return board != nullptr && board->selfMonitoring != nullptr && board->selfMonitoring();
}
