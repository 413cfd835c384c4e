// The two transports of the push events, as the publishers hand them an
// event: the REST client and the cloud link, each of which copies it. Also
// what the publishers and documents ask of the cloud link.
#pragma once

#include <cstdint>
#include <string>

#include "station/core/push_event.h"

// Hands the event to the REST client (station/api/rest_client.h), which
// copies it before it returns. The client installs itself at the REST
// module's start; without it (a program without the remote API, tests of a
// lower folder) the call is only recorded in the stand-in journal.
void NotifyRestClient(const PushEvent* event);
using RestClientHandler = void (*)(const PushEvent* event);
// Installs the REST client (null removes it). Any thread.
void SetRestClientHandler(RestClientHandler handler);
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
