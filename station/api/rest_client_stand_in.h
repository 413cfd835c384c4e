// The REST client, as the shell starts and stops it and the housekeeping
// second hands it an event.
#pragma once

#include <cstdint>

#include "station/api/push_event.h"

// Stand-in: the REST client replaces this. 1 creates the hand-over event, lock
// and send semaphore; 0 releases them after the client's threads ended.
void InitRestModule(int32_t flag);
// Stand-in: the REST client replaces this. Hands the event to the REST client
// thread, which copies it.
void NotifyRestClient(const PushEvent* event);
