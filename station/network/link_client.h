// What the link client keeps for the client station: the server station it
// talks to, the password its credential is made from, the failure flag and
// the change bits that "Get Delta" brings.
#pragma once

#include <atomic>
#include <cstdint>

#include "station/network/ip_server_setup_stand_in.h"  // RtuCountGrew

// The server station's name or dotted address (NUL-terminated).
extern char ClientServerName[100];
// The password of the link credential, at most 19 characters.
extern char ClientPassword[20];
// 1 after a command failed; client mode clears it before its refresh.
extern std::atomic<uint8_t> LinkErrorFlag;
// The change bits received with "Get Delta" (kChanged..., station/core/record_files.h).
extern uint16_t ClientChangeBits;
