// The cloud publish/subscribe link, as the shell starts, ticks and stops it.
#pragma once

#include <cstdint>
#include <string>

#include "station/api/push_event.h"

// Stand-in: the cloud link replaces this. 1 starts the link, any other value
// stops it and joins its threads.
void StartCloudLink(int8_t start);
// Stand-in: the cloud link replaces this. The once-per-second tick.
void TickCloudLink();
// Stand-in: the cloud link replaces this. Hands the event to the push thread;
// -1 when the link is not running or push is off.
int32_t QueueCloudPush(const PushEvent* event);
// Stand-in: the cloud link replaces this. Publishes the presence state; -1
// when the link is not running or push is off.
int32_t PublishPresenceState(uint8_t online);
// Stand-in: the cloud link replaces these. Whether it runs, and whether its
// push setting is on; neither here.
bool CloudLinkRunning();
bool CloudPushEnabled();
// Stand-in: the cloud link replaces this. The station identifier it publishes
// under: varnett.ini [rest] ossaryid.
std::string CloudStationId();
