// The station database (vrnt.db) and the IP-server bookkeeping kept in it:
// the client tables, their logs and the server rows.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "station/core/text_helpers.h"  // IsValidIpv4, IpToString

// The database runs on a server station only; a client station's server-row
// operations and client-table reads go to its server station over the
// control-station link (commands 71 and 75). One connection, shared by the UI
// thread and the link server's thread; every operation holds the module's lock
// for its statements, so a client list is one transaction.

// 1 opens vrnt.db in the data folder (WAL, synchronous FULL, a busy time-out),
// runs the five CREATE statements and, when the file is new, moves the old
// IP-server address of base.dat to server 1's row (or sets IpServerKind 0).
// 0 closes it. 1 when the open failed ("Cannot open database: ..."), else 0.
int32_t OpenStationDatabase(int32_t open);
// Called every second: on the first call and whenever the local day of the
// month changed, removes the client-log rows more than 30 days old.
void PurgeIpClientLogDaily();

// Fills rows (an array of capacity 276-byte IpClientRow records whose first
// record names the server, index 0 or 1) with that server's client table in
// ascending unit id; the rows filled. A server station first sets
// kChangedIpServerState (0x4000) in every ClientChangeWord; a client station
// asks its server station (command 75).
int32_t ReadIpClientRows(void* rows, int32_t capacity);

// Applies a client list (JSON array of {"unitId", "ip", "isUDP", "unixTime"})
// received from server 0 or 1: units listed are online (new ids 1..999
// inserted), the others go offline; each change gets a log row. One
// transaction; the parse is held to a memory limit.
void UpdateIpClientList(const char* json, uint32_t length, int32_t serverIndex);

// 1 when the server's configured and last-known addresses and its entries in
// both servers' lists resolve to one IPv4 address, else 0. Host names are
// resolved through a cache (5 minutes; failures 30 s) on the platform clock.
// database: null for the station database.
int32_t CheckServerListAgreement(void* database, int32_t serverIndex);

// Tests only: a resolver in place of getaddrinfo (0 and the address, network
// byte order, on success; else the Winsock error: 11001 host not found, 11004
// no data record, another number for other failures); null restores the real
// one. Clears the resolution cache.
using HostResolver = int32_t (*)(const char* name, uint32_t* address);
void SetHostResolverForTest(HostResolver resolver);
// Forgets every cached resolution.
void ClearHostResolutionCache();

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

// Runs one operation on the VrntIP_Servers row of IP server 1 (serverIndex 0)
// or 2 (1); text1/text2 are caller buffers of textCapacity bytes (or null, the
// empty text), online and time point to integers (or are null). The rows read
// (operation 0), the count (7), else 0; on a client station the operation goes
// to the server station (command 71) and the result is 0. database: null for
// the station database.
int32_t AccessIpServerRow(void* database, int32_t operation, int32_t serverIndex, char* text1, char* text2,
                          uint32_t* online, uint32_t* time, uint32_t textCapacity);
// Scope -2 deletes every client row of that IP server, -1 every offline row,
// n >= 0 the unit of row n of the list window (its item data, asked with
// LVM_GETITEMW) when that unit is offline. Log rows stay.
void DeleteIpClients(HWND window, int32_t serverIndex, int32_t scope);

// Sets the unit's online value and time in the client table of server 0 or 1
// and logs it offline (callers pass this station's number and 0).
void SetIpClientOnline(uint32_t serverIndex, uint32_t unitId, uint32_t online);
// 1 reads the configured addresses of servers 1 and 2 into IpLinks[0/1]
// (cut to 255 characters) and SetIpLinkServerAddress; 0 does nothing.
void RegisterIpServers(int32_t start);

// The list-view request DeleteIpClients sends to the status window's lists:
// lParam points to a ListViewItem whose item names the row; the list fills
// lParam with the row's item data (the unit id) and returns 1, or returns 0
// when it has no such row.
inline constexpr UINT LVM_GETITEMW = 0x1000 + 75;
inline constexpr uint32_t LVIF_PARAM = 0x4;
struct ListViewItem {
  uint32_t mask = LVIF_PARAM;
  int32_t item = 0;
  int32_t subItem = 0;
  LPARAM lParam = 0;
};
