// What System Setup asks of the IP server links: reloading the IP client library.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win_types.h"

// Stand-in: the IP server links replace this. Reloads the IP client library
// that ipServerKind chooses and reconnects the servers of changedServers
// (bit 0 server 1, bit 1 server 2); a client station forwards the request.
void ReloadIpClientLibrary(uint32_t changedServers, uint8_t transportChanged);
