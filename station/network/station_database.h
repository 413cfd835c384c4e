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

// IpServerRowOp: the operations of AccessIpServerRow (also carried by link command 71).
inline constexpr int32_t kIpServerRowRead = 0;
inline constexpr int32_t kIpServerRowSetConfigResetOnline = 1;
inline constexpr int32_t kIpServerRowSetConfig = 2;
inline constexpr int32_t kIpServerRowSetLastKnown = 3;
inline constexpr int32_t kIpServerRowSetOnline = 4;
inline constexpr int32_t kIpServerRowSetServerLists = 5;
inline constexpr int32_t kIpServerRowDelete = 6;
inline constexpr int32_t kIpServerRowCountMismatch = 7;

// One AccessIpServerRow call as a client station sends it (link command 71)
// and gets it back filled in. Little-endian.
#pragma pack(push, 1)
struct IpServerRowRequest {
  uint32_t operation;
  uint32_t serverIndex;
  char text1[256];  // ip_config, or sl1 for operation 5
  char text2[256];  // ip_lastknown, or sl2 for operation 5
  uint32_t online;
  uint32_t time;
  uint32_t capacity;
};
// One client-table row as read locally and as the reply of link command 75.
struct IpClientRow {
  uint32_t serverIndex;  // only the first record of a read names the server
  uint32_t unitId;
  char ip[256];
  uint32_t udp;
  uint32_t online;
  uint32_t time;
};
#pragma pack(pop)
static_assert(sizeof(IpServerRowRequest) == 532);
static_assert(sizeof(IpClientRow) == 276);

// Stand-in: the station database's IP server table replaces this (an
// in-memory table of the configured addresses). Runs one operation on the row
// of IP server 1 (serverIndex 0) or 2 (1); text1/text2 are caller buffers of
// textCapacity bytes (or null), online and time point to integers (or are
// null). The rows read (operation 0), the count (7), else 0.
int32_t AccessIpServerRow(void* database, int32_t operation, int32_t serverIndex, char* text1, char* text2,
                          uint32_t* online, uint32_t* time, uint32_t textCapacity);
// Stand-in: the station database replaces this. Deletes every client row of
// that IP server (scope -2: all of them).
void DeleteIpClients(HWND window, int32_t serverIndex, int32_t scope);

// Stand-in: the station database replaces this. Sets this station's online flag
// in the client table of server 0 or 1.
void SetIpClientOnline(uint32_t serverIndex, uint32_t unitId, uint32_t online);
// Stand-in: the station database replaces this. 1 loads the two servers'
// addresses from the station database.
void RegisterIpServers(int32_t start);
