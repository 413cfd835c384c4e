/*
 * Sends each I/O board request to the registered service table when it supplies that entry, and
 * otherwise falls back to plain globals and a list of requested outputs guarded by a mutex. The
 * choice is made per entry, so a partly filled table mixes both behaviours. Taking the recorded
 * calls empties the list.
 */
#include "station/logs/station_stand_ins.h"

#include "station/logs/io_board_services.h"

#include <mutex>

namespace {

std::mutex& CallsMutex() {
  static std::mutex m;
  return m;
}
StationCalls& Calls() {
  static StationCalls calls;
  return calls;
}

}  // namespace

uint32_t IoBoardKind = 0;
bool IoBoardOpened = false;
bool IoBoardFailedLatch = false;

namespace {
const IoBoardServices* g_ioBoard = nullptr;
}  // namespace

// The pointer itself is kept, not a copy, so the table must stay alive until another pointer or
// null replaces it.
void SetIoBoardServices(const IoBoardServices* services) { g_ioBoard = services; }
const IoBoardServices* IoBoardServicesInUse() { return g_ioBoard; }

void SetIoBoardOutput(uint32_t output, uint32_t state) {
  if (g_ioBoard != nullptr && g_ioBoard->setOutput != nullptr) return g_ioBoard->setOutput(output, state);
  std::lock_guard hold(CallsMutex());
  Calls().ioOutputs.emplace_back(output, state);
}

bool IsIoBoardOpen() {
  if (g_ioBoard != nullptr && g_ioBoard->isOpen != nullptr) return g_ioBoard->isOpen();
  return IoBoardKind != 0 && IoBoardOpened;
}

void ClearIoBoardFailedLatch() {
  if (g_ioBoard != nullptr && g_ioBoard->clearFailedLatch != nullptr) return g_ioBoard->clearFailedLatch();
  IoBoardFailedLatch = false;
}

StationCalls TakeStationCalls() {
  std::lock_guard hold(CallsMutex());
  StationCalls taken = std::move(Calls());
  Calls() = StationCalls{};
  return taken;
}
