// The station database (vrnt.db), as the shell opens and closes it.
#pragma once

#include <cstdint>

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
