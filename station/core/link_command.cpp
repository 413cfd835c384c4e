/*
 * Passes each link command to the installed handler, giving null for whichever of name and record
 * the overload does not take.
 */
#include "station/core/link_command.h"

#include <atomic>

uint32_t LinkArgument = 0;

namespace {
std::atomic<LinkCommandHandler> g_handler{nullptr};
}  // namespace

int32_t LinkCommand(int32_t command, const char* name) {
  // Loaded once, so the null test and the call use the same pointer even if another handler is
  // stored in between.
  const LinkCommandHandler handler = g_handler.load();
  return handler != nullptr ? handler(command, name, nullptr) : 0;
}

int32_t LinkCommand(int32_t command, void* record) {
  const LinkCommandHandler handler = g_handler.load();
  return handler != nullptr ? handler(command, nullptr, record) : 0;
}

void SetLinkCommandHandler(LinkCommandHandler handler) { g_handler.store(handler); }
LinkCommandHandler GetLinkCommandHandler() { return g_handler.load(); }
