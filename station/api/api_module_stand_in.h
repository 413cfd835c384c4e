// The remote-API builders' module start and the program-version publisher.
#pragma once

#include <cstdint>

// Stand-in: the remote-API builders replace this. 1 creates the builders' lock.
void InitApiModule(int32_t flag);
// Stand-in: the remote API's publishers replace this. Queues the program-version
// push event (flavour 0 the station, 1 the IP-server software).
void PublishAppVersion(int32_t flavour);
