/*
 * Puts Record in place as the link command handler, where it appends each command to a list under
 * g_mutex and lets the current responder choose the result. Tests replace the responder and drain
 * the list through the functions below.
 */
#include "tests/support/link_command_recorder.h"

#include <mutex>

namespace {

std::mutex g_mutex;
std::vector<LinkCommandRequest> g_requests;
std::function<int32_t(const LinkCommandRequest&)> g_responder;

int32_t Record(int32_t command, const char* name, void* record) {
  const LinkCommandRequest request{command, name != nullptr ? name : "", LinkArgument, record};
  std::function<int32_t(const LinkCommandRequest&)> responder;
  {
    // The responder is copied here and run after the lock is released: std::mutex is not
    // recursive, and a responder may itself call TakeLinkCommandRequests.
    std::lock_guard<std::mutex> hold(g_mutex);
    g_requests.push_back(request);
    responder = g_responder;
  }
  return responder ? responder(request) : 1;
}

const bool g_installed = (SetLinkCommandHandler(&Record), true);

}  // namespace

void InstallLinkCommandRecorder() { SetLinkCommandHandler(&Record); }

void SetLinkCommandResponder(std::function<int32_t(const LinkCommandRequest&)> responder) {
  InstallLinkCommandRecorder();
  std::lock_guard<std::mutex> hold(g_mutex);
  g_responder = std::move(responder);
}

std::vector<LinkCommandRequest> TakeLinkCommandRequests() {
  (void)g_installed;
  InstallLinkCommandRecorder();
  std::lock_guard<std::mutex> hold(g_mutex);
  std::vector<LinkCommandRequest> taken;
  taken.swap(g_requests);
  return taken;
}
