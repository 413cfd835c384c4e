/*
 * Passes a push event to the installed REST handler, or else journals its type and any nonzero
 * number: type 2 with number 7 gives "NotifyRestClient(type 2, number 7)".
 */
#include "station/core/push_transports_stand_in.h"

#include <atomic>
#include <string>

#include "station/core/stand_in_journal.h"

namespace {
std::atomic<RestClientHandler> g_restClient{nullptr};
}  // namespace

void SetRestClientHandler(RestClientHandler handler) { g_restClient.store(handler); }

void NotifyRestClient(const PushEvent* event) {
  if (const RestClientHandler handler = g_restClient.load()) {
    handler(event);
    return;
  }
  RecordStandInCall("NotifyRestClient(type " + std::to_string(event->type) +
                    (event->number != 0 ? ", number " + std::to_string(event->number) : std::string()) + ")");
}
