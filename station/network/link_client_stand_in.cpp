#include "station/network/link_client.h"

// Stand-in: the link client replaces these definitions with its own.
char ClientServerName[100] = {};
char ClientPassword[20] = {};
std::atomic<uint8_t> LinkErrorFlag{0};
uint16_t ClientChangeBits = 0;
