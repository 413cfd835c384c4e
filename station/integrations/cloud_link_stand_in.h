// The cloud publish/subscribe link, as the shell starts, ticks and stops it.
// What the publishers hand it and ask of it: station/core/push_transports_stand_in.h.
#pragma once

#include <cstdint>

// Stand-in: the cloud link replaces this. 1 starts the link, any other value
// stops it and joins its threads.
void StartCloudLink(int8_t start);
// Stand-in: the cloud link replaces this. The once-per-second tick.
void TickCloudLink();
// Stand-in: the cloud link replaces this. Publishes the presence state; -1
// when the link is not running or push is off.
int32_t PublishPresenceState(uint8_t online);
