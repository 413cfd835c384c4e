#include "station/integrations/cloud_link_stand_in.h"

#include <string>

#include "station/core/stand_in_journal.h"

// Stand-in: the cloud link replaces this. The link never runs here.
void StartCloudLink(int8_t start) { RecordStandInCall("StartCloudLink(" + std::to_string(start) + ")"); }
void TickCloudLink() { RecordStandInCall("TickCloudLink"); }
int32_t PublishPresenceState(uint8_t online) {
  RecordStandInCall("PublishPresenceState(" + std::to_string(online) + ")");
  return -1;
}
