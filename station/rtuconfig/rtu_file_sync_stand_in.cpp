#include "station/rtuconfig/rtu_file_sync.h"

// Stand-in: the RTU file resize replaces this; it changes nothing.
int32_t SyncRtuFile() { return 1; }
