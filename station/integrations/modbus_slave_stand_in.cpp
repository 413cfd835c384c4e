#include "station/integrations/modbus_slave_stand_in.h"

#include <string>

#include "station/core/stand_in_journal.h"

// Stand-in: the Modbus slave replaces this.
void StartModbusSlave(uint8_t start) { RecordStandInCall("StartModbusSlave(" + std::to_string(start) + ")"); }
