#include "station/integrations/cloud_link_stand_in.h"

#include <string>

#include "platform/ini.h"
#include "station/core/stored_secrets.h"
#include "station/link/stand_in_journal.h"

// Stand-in: the cloud link replaces this. The link never runs here.
void StartCloudLink(int8_t start) { RecordStandInCall("StartCloudLink(" + std::to_string(start) + ")"); }
void TickCloudLink() { RecordStandInCall("TickCloudLink"); }
int32_t QueueCloudPush(const PushEvent* event) {
  RecordStandInCall("QueueCloudPush(type " + std::to_string(event->type) +
                    (event->number != 0 ? ", number " + std::to_string(event->number) : std::string()) + ")");
  return -1;
}
int32_t PublishPresenceState(uint8_t online) {
  RecordStandInCall("PublishPresenceState(" + std::to_string(online) + ")");
  return -1;
}
bool CloudLinkRunning() { return false; }
bool CloudPushEnabled() { return false; }
std::string CloudStationId() { return platform::IniString("rest", "ossaryid", "", MainIniPath()); }
