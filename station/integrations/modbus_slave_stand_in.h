// The Modbus slave, as the shell starts and stops it.
#pragma once

#include <cstdint>

// Stand-in: the Modbus slave replaces this. 1 starts the RTU and TCP slave
// threads the settings enable; 0 stops and joins both.
void StartModbusSlave(uint8_t start);
