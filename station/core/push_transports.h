// The two transports of the push events, as the publishers hand them an
// event: the REST client and the cloud link (station/core/cloud_link_table.h),
// each of which copies it.
#pragma once

#include <cstdint>
#include <string>

#include "station/core/cloud_link_table.h"
#include "station/core/push_event.h"

// Hands the event to the REST client (station/api/rest_client.h), which
// copies it before it returns. The client installs itself at the REST
// module's start; without it (a program without the remote API, tests of a
// lower folder) and while its senders are stopped, the event is not sent.
void NotifyRestClient(const PushEvent* event);
using RestClientHandler = void (*)(const PushEvent* event);
// Installs the REST client (null removes it). Any thread.
void SetRestClientHandler(RestClientHandler handler);
