// The REST client, as the housekeeping second hands it an event. Its module
// start and stop (InitRestModule) are in station/api/rest_module.h.
#pragma once

#include <cstdint>

#include "station/api/push_event.h"
#include "station/api/rest_module.h"

// Stand-in: the REST client replaces this. Hands the event to the REST client
// thread, which copies it.
void NotifyRestClient(const PushEvent* event);
