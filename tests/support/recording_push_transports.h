// Test fakes of the push events' two transports, filled into their tables so
// that a test reads what the publishers hand them (call_recorder.h):
// "NotifyRestClient(type <t>[, number <n>])", "QueueCloudPush(type <t>[, number <n>])",
// "PublishPresenceState(<online>)", "StartCloudLink(<start>)" and "TickCloudLink".
// The cloud link answers as one that never runs.
#pragma once

#include <string>

#include "platform/ini.h"
#include "station/core/cloud_link_table.h"
#include "station/core/push_event.h"
#include "station/core/push_transports.h"
#include "station/core/stored_secrets.h"
#include "tests/support/call_recorder.h"

namespace testing_support {

inline std::string PushEventText(const PushEvent* event) {
  return "type " + std::to_string(event->type) +
         (event->number != 0 ? ", number " + std::to_string(event->number) : std::string());
}

inline const CloudLinkTable& RecordingCloudLink() {
  static const CloudLinkTable table{
      [](int8_t start) { RecordTestCall("StartCloudLink(" + std::to_string(start) + ")"); },
      [] { RecordTestCall("TickCloudLink"); },
      [](const PushEvent* event) -> int32_t {
        RecordTestCall("QueueCloudPush(" + PushEventText(event) + ")");
        return -1;
      },
      [](uint8_t online) -> int32_t {
        RecordTestCall("PublishPresenceState(" + std::to_string(online) + ")");
        return -1;
      },
      [] { return false; },
      [] { return false; },
      [] { return platform::IniString("rest", "ossaryid", "", MainIniPath()); }};
  return table;
}

// Installs both recording transports (null: removes them).
inline void InstallRecordingPushTransports(bool on = true) {
  RestClientHandler rest = nullptr;
  if (on) rest = [](const PushEvent* event) { RecordTestCall("NotifyRestClient(" + PushEventText(event) + ")"); };
  SetRestClientHandler(rest);
  SetCloudLinkTable(on ? &RecordingCloudLink() : nullptr);
}

}  // namespace testing_support
