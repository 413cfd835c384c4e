/*
 * Keeps the REST handler in an atomic, so it can be installed or removed while other threads
 * publish.
 */
#include "station/core/push_transports.h"

#include <atomic>

namespace {
std::atomic<RestClientHandler> g_restClient{nullptr};
}  // namespace

void SetRestClientHandler(RestClientHandler handler) { g_restClient.store(handler); }

void NotifyRestClient(const PushEvent* event) {
  if (const RestClientHandler handler = g_restClient.load()) handler(event);
}
