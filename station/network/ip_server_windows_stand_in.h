// The handles of the IP server status window and the server list dialog,
// which client mode tells when the server station's IP link state changed.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win_types.h"

// Stand-in: the IP server status window and server list dialog replace
// these: each sets its handle while open (null when closed).
extern std::atomic<HWND> IpServerStatusWindow;
extern std::atomic<HWND> IpServerListDialog;

// A peer-server list to spread to the IP servers: two server addresses.
#pragma pack(push, 1)
struct ServerListRequest {
  char server1[256];
  char server2[256];
};
#pragma pack(pop)
static_assert(sizeof(ServerListRequest) == 512);
// Stand-in: the server list dialog replaces this. Sends the list to the servers. UI thread.
void DistributeServerList(const ServerListRequest& request);
// Stand-in: the server list dialog replaces this. Bits of the servers that still
// owe an acknowledgement of the last server list.
extern std::atomic<uint32_t> PendingServerListMask;
