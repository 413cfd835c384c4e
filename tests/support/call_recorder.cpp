/*
 * Keeps the calls in one process-wide list behind a mutex; an atomic flag lets RecordTestCall
 * return without locking while recording is off.
 */
#include "tests/support/call_recorder.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> g_on{false};
std::mutex g_mutex;
std::vector<std::string>& Calls() {
  // Never freed, so it outlives static destructors.
  static auto* calls = new std::vector<std::string>();
  return *calls;
}

}  // namespace

void SetCallRecording(bool on) {
  std::lock_guard lock(g_mutex);
  g_on.store(on);
  Calls().clear();
}

void RecordTestCall(std::string_view call) {
  if (!g_on.load()) return;
  std::lock_guard lock(g_mutex);
  Calls().emplace_back(call);
}

std::vector<std::string> TakeTestCalls() {
  std::lock_guard lock(g_mutex);
  std::vector<std::string> out;
  out.swap(Calls());
  return out;
}
