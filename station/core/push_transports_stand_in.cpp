#include "station/core/push_transports_stand_in.h"

#include <atomic>
#include <string>

#include "platform/ini.h"
#include "station/core/stand_in_journal.h"
#include "station/core/stored_secrets.h"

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

// Stand-in: the cloud link replaces these. The link never runs here.
int32_t QueueCloudPush(const PushEvent* event) {
  RecordStandInCall("QueueCloudPush(type " + std::to_string(event->type) +
                    (event->number != 0 ? ", number " + std::to_string(event->number) : std::string()) + ")");
  return -1;
}
bool CloudLinkRunning() { return false; }
bool CloudPushEnabled() { return false; }
std::string CloudStationId() { return platform::IniString("rest", "ossaryid", "", MainIniPath()); }
