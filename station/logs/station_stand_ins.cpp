#include "station/logs/station_stand_ins.h"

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
StampAnswer& NextStamp() {
  static StampAnswer answer;
  return answer;
}

}  // namespace

uint32_t IoBoardKind = 0;
bool IoBoardOpened = false;
bool IoBoardFailedLatch = false;

int32_t CheckCommandTimeStamp(const DecodedLinkFrame* frame, uint8_t utc, SYSTEMTIME* stamp) {
  std::lock_guard hold(CallsMutex());
  ++Calls().timeStampChecks;
  if (stamp != nullptr) *stamp = NextStamp().stamp;
  return NextStamp().outOfSync;
}

void SetNextCommandTimeStamp(const StampAnswer& answer) {
  std::lock_guard hold(CallsMutex());
  NextStamp() = answer;
}

void SetIoBoardOutput(uint32_t output, uint32_t state) {
  std::lock_guard hold(CallsMutex());
  Calls().ioOutputs.emplace_back(output, state);
}

bool IsIoBoardOpen() { return IoBoardKind != 0 && IoBoardOpened; }

void ClearIoBoardFailedLatch() { IoBoardFailedLatch = false; }

StationCalls TakeStationCalls() {
  std::lock_guard hold(CallsMutex());
  StationCalls taken = std::move(Calls());
  Calls() = StationCalls{};
  return taken;
}
