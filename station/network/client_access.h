// The remote-client access list of a server station: which client stations
// may use the control-station link, and with which passwords.
#pragma once

#include <cstdint>
#include <functional>

// 1 when the client at dottedAddress may use the link with this request-head
// credential, else 0. Any thread.
// Stand-in: the remote-client access list replaces this.
int32_t FindClientAccess(const char* dottedAddress, const uint8_t credential[20]);

// Tests install the answer FindClientAccess gives (an empty function: refuse all).
void SetClientAccessForTest(std::function<int32_t(const char*, const uint8_t*)> answer);
