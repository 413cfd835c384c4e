#include "station/network/ip_link_windows_stand_in.h"

// Stand-in: the server list dialog replaces this.
char PendingServerListText[256] = {};
