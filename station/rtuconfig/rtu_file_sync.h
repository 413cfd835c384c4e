// rtu.dat follows the RTU count of the settings record.
#pragma once

#include <cstdint>

// Brings rtu.dat to RtuCount records; 1 when finished, 0 when rtu.dat could
// not be opened, cut or reopened.
int32_t SyncRtuFile();
