// What System Setup asks of the station networking: the IP server table of
// the station database, the IP client library and the peer-station list.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win_types.h"

// Operations of AccessIpServerRow.
inline constexpr int32_t kIpServerRowRead = 0;
inline constexpr int32_t kIpServerRowStore = 1;
inline constexpr int32_t kIpServerRowDelete = 6;

// Stand-in: the station database's IP server table replaces this (an
// in-memory table of the two rows). Reads (address filled, at most
// addressSize bytes with the NUL), stores or deletes the address row of IP
// server 1 (serverIndex 0) or 2 (1). 1 on success, 0 for a missing row or a
// bad argument.
int32_t AccessIpServerRow(void* database, int32_t operation, int32_t serverIndex, char* address,
                          uint32_t addressSize);
// Stand-in: the station database replaces this. Deletes every client row of
// that IP server (scope -2: all of them).
void DeleteIpClients(HWND window, int32_t serverIndex, int32_t scope);
// Stand-in: the IP server links replace this. Reloads the IP client library
// that ipServerKind chooses and reconnects the servers of changedServers
// (bit 0 server 1, bit 1 server 2); a client station forwards the request.
void ReloadIpClientLibrary(uint32_t changedServers, uint8_t transportChanged);
