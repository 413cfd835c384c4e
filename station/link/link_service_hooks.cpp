#include "station/link/link_service_hooks.h"

#include <atomic>

namespace {
std::atomic<const LinkServiceHooks*> Hooks{nullptr};
}  // namespace

void SetLinkServiceHooks(const LinkServiceHooks* hooks) { Hooks.store(hooks, std::memory_order_release); }

const LinkServiceHooks* LinkServices() { return Hooks.load(std::memory_order_acquire); }
