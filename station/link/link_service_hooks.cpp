/*
 * Shares one hook table between threads by pointer and logs absent services.
 */
#include "station/link/link_service_hooks.h"

#include <atomic>
#include <string>

#include "station/core/error_log.h"

namespace {
std::atomic<const LinkServiceHooks*> Hooks{nullptr};
}  // namespace

// Pairs with the acquire load: readers see slots filled before this store.
void SetLinkServiceHooks(const LinkServiceHooks* hooks) { Hooks.store(hooks, std::memory_order_release); }

const LinkServiceHooks* LinkServices() { return Hooks.load(std::memory_order_acquire); }

void LogMissingLinkService(const char* name) {
  const std::string text = std::string("link service not in this program: ") + name;
  // Records this line, not the caller's; only name identifies the slot.
  LogError(text.c_str(), __LINE__, __FILE__);
}
