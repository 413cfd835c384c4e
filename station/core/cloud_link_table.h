// The cloud publish/subscribe link as the lower folders and the shell reach
// it: station/integrations fills the table at start-up (RegisterCloudLink),
// and clears it at shutdown. Without it (a program without the link, tests of
// a lower folder) each call logs the gap once and answers as a link that
// never runs.
#pragma once

#include <cstdint>
#include <string>

#include "station/core/push_event.h"

struct CloudLinkTable {
  void (*start)(int8_t start);
  void (*tick)();
  int32_t (*queuePush)(const PushEvent* event);
  int32_t (*publishPresence)(uint8_t online);
  bool (*running)();
  bool (*pushEnabled)();
  std::string (*stationId)();
};

// Sets the table (null empties it). The table must outlive its use. Any thread.
void SetCloudLinkTable(const CloudLinkTable* table);

// 1 starts the link, any other value stops it and joins its threads.
void StartCloudLink(int8_t start);
// The once-per-second tick of the housekeeping timer.
void TickCloudLink();
// Hands the event to a push thread, which copies it before the call returns;
// -1 when the link is not running or push is off.
int32_t QueueCloudPush(const PushEvent* event);
// Publishes the presence state; -1 when the link is not running or push is off.
int32_t PublishPresenceState(uint8_t online);
// Whether the link runs, and whether its push setting is on.
bool CloudLinkRunning();
bool CloudPushEnabled();
// The station identifier the link publishes under: the running link's user
// id; without the link varnett.ini [rest] ossaryid.
std::string CloudStationId();
