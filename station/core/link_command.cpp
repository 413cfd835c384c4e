#include "station/core/link_command.h"

#include <mutex>

namespace {
std::mutex g_mutex;
std::vector<LinkCommandRequest> g_requests;
}  // namespace

// Stand-in: the control-station link client replaces this; until then the
// request is recorded and not sent.
uint8_t LinkCommand(int32_t command, const char* argument) {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_requests.push_back({command, argument != nullptr ? argument : ""});
  return 1;
}

std::vector<LinkCommandRequest> TakeLinkCommandRequests() {
  std::lock_guard<std::mutex> hold(g_mutex);
  std::vector<LinkCommandRequest> taken;
  taken.swap(g_requests);
  return taken;
}
