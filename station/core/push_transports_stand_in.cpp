#include "station/core/push_transports_stand_in.h"

#include <string>

#include "platform/ini.h"
#include "station/core/stand_in_journal.h"
#include "station/core/stored_secrets.h"

// Stand-in: the REST client replaces this.
void NotifyRestClient(const PushEvent* event) {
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
