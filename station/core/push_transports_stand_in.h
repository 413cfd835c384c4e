// The two transports of the push events, as the publishers hand them an
// event: the REST client and the cloud link, each of which copies it. Also
// what the publishers and documents ask of the cloud link.
#pragma once

#include <cstdint>
#include <string>

#include "station/core/push_event.h"

// Stand-in: the REST client replaces this. Hands the event to the REST client
// thread, which copies it.
void NotifyRestClient(const PushEvent* event);
// Stand-in: the cloud link replaces this. Hands the event to the push thread;
// -1 when the link is not running or push is off.
int32_t QueueCloudPush(const PushEvent* event);
// Stand-in: the cloud link replaces these. Whether it runs, and whether its
// push setting is on; neither here.
bool CloudLinkRunning();
bool CloudPushEnabled();
// Stand-in: the cloud link replaces this. The station identifier it publishes
// under: varnett.ini [rest] ossaryid.
std::string CloudStationId();
