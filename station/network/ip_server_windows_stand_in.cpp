#include "station/network/ip_server_windows_stand_in.h"

#include "station/link/stand_in_journal.h"

// Stand-in: the IP server status window and server list dialog replace these.
std::atomic<HWND> IpServerStatusWindow{nullptr};
std::atomic<HWND> IpServerListDialog{nullptr};

// Stand-in: the server list dialog replaces these.
void DistributeServerList(const ServerListRequest&) { RecordStandInCall("DistributeServerList"); }
std::atomic<uint32_t> PendingServerListMask{0};
