// The station database's calls of the IP link that its header does not hold yet.
#pragma once

#include <cstdint>

// Stand-in: the station database replaces this. Applies the client list (JSON
// text) that server 0 or 1 sent.
void UpdateIpClientList(const char* json, uint32_t length, uint32_t serverIndex);
// Stand-in: the station database replaces this. 1 when the server's addresses
// and both servers' lists agree (the link is Online), 0 when they do not
// (Mismatch).
int32_t CheckServerListAgreement(void* database, int32_t serverIndex);
