/*
 * Passes sessions to the runner held in an atomic pointer, and wraps the list exchange so that
 * callers get strings instead of raw buffers.
 */
#include "station/core/mass_notification_request.h"

#include <atomic>
#include <vector>

namespace {
std::atomic<MassNotificationSessionRunner> g_runner{nullptr};
}  // namespace

void SetMassNotificationSessionRunner(MassNotificationSessionRunner runner) { g_runner.store(runner); }

int32_t RunMassNotificationSession(HWND owner, MassNotificationRequest* request) {
  // Loaded once, so the null check and the call use the same pointer even if the runner is changed
  // meanwhile.
  const MassNotificationSessionRunner runner = g_runner.load();
  if (runner == nullptr || request == nullptr) return -1;
  return runner(owner, request);
}

int32_t FetchMassNotificationLists(HWND owner, std::string& templates, std::string& responses) {
  std::vector<char> names(kMassNotificationListBuffer, '\0'), answers(kMassNotificationListBuffer, '\0');
  MassNotificationRequest request{};
  request.op = kSessionFetchLists;
  request.text = "";
  request.subject = "";
  request.templatesOut = names.data();
  request.customResponse = answers.data();
  const int32_t result = RunMassNotificationSession(owner, &request);
  // Ends each list inside its buffer even when the session filled every byte.
  names.back() = '\0';
  answers.back() = '\0';
  templates = names.data();
  responses = answers.data();
  return result;
}
