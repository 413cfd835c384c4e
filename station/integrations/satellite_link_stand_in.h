// The satellite messaging client, as the shell starts and stops it.
#pragma once

#include <cstdint>

// Stand-in: the satellite messaging client replaces this. 1 starts the client
// and its timers 17 and 18; 0 stops it.
void StartSatelliteLink(uint8_t start);
