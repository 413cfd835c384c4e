// The program-version publisher; the remote-API module start is in
// station/api/api_state.h.
#pragma once

#include <cstdint>

#include "station/api/api_state.h"

// Stand-in: the remote API's publishers replace this. Queues the program-version
// push event (flavour 0 the station, 1 the IP-server software).
void PublishAppVersion(int32_t flavour);
