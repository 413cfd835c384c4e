// The station database (vrnt.db) and the IP-server bookkeeping kept in it:
// the client tables, their logs and the server rows.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// Stand-in: the station database replaces this. 1 opens vrnt.db in the data
// folder (creating its tables), 0 closes it. 0 when opened, 1 on failure.
int32_t OpenStationDatabase(int32_t open);
// Stand-in: the station database replaces this. Once a day removes client-log
// rows older than 30 days; called every second.
void PurgeIpClientLogDaily();

// Stand-in: the station database replaces this. Fills rows (an array of
// capacity 276-byte IpClientRow records whose first record names the server,
// index 0 or 1) with that server's client table; the rows filled.
int32_t ReadIpClientRows(void* rows, int32_t capacity);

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

// Stand-in: the station database replaces this. Sets this station's online flag
// in the client table of server 0 or 1.
void SetIpClientOnline(uint32_t serverIndex, uint32_t unitId, uint32_t online);
// Stand-in: the station database replaces this. 1 loads the two servers'
// addresses from the station database.
void RegisterIpServers(int32_t start);
