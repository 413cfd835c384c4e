#include "station/core/link_command.h"

#include <mutex>

uint32_t LinkArgument = 0;

namespace {
std::mutex g_mutex;
std::vector<LinkCommandRequest> g_requests;
std::function<uint8_t(const LinkCommandRequest&)> g_responder;
}  // namespace

// Stand-in: the control-station link client replaces this; until then the
// request is recorded and not sent.
uint8_t LinkCommand(int32_t command, const char* argument) {
  const LinkCommandRequest request{command, argument != nullptr ? argument : "", LinkArgument};
  std::function<uint8_t(const LinkCommandRequest&)> responder;
  {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_requests.push_back(request);
    responder = g_responder;
  }
  return responder ? responder(request) : 1;
}

void SetLinkCommandResponder(std::function<uint8_t(const LinkCommandRequest&)> responder) {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_responder = std::move(responder);
}

std::vector<LinkCommandRequest> TakeLinkCommandRequests() {
  std::lock_guard<std::mutex> hold(g_mutex);
  std::vector<LinkCommandRequest> taken;
  taken.swap(g_requests);
  return taken;
}
