#include "station/link/rtu_config_handlers.h"

#include <atomic>

#include "station/core/error_log.h"

namespace {

std::atomic<bool> g_levelTestLogged{false};

// Without the configuration a level reply has nowhere to go: dropped, and
// the gap logged once rather than for every reply.
void MissingLevelTestReply(DecodedLinkFrame*) {
  if (!g_levelTestLogged.exchange(true)) LOG_ERROR("No RTU configuration handler registered for levelTestReply");
}

RtuConfigReplyHandlers Unregistered() {
  RtuConfigReplyHandlers t;
  t.levelTestReply = MissingLevelTestReply;
  return t;
}

RtuConfigReplyHandlers g_handlers = Unregistered();

}  // namespace

const RtuConfigReplyHandlers& RtuConfigReplies() { return g_handlers; }

void RegisterRtuConfigReplyHandlers(const RtuConfigReplyHandlers& handlers) {
  if (handlers.levelTestReply != nullptr) g_handlers.levelTestReply = handlers.levelTestReply;
}

void ResetRtuConfigReplyHandlers() {
  g_handlers = Unregistered();
  g_levelTestLogged.store(false);
}
