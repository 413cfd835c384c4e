#include "station/network/ip_server_windows_stand_in.h"

// Stand-in: the IP server status window and server list dialog replace these.
std::atomic<HWND> IpServerStatusWindow{nullptr};
std::atomic<HWND> IpServerListDialog{nullptr};
