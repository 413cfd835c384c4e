#include "station/integrations/satellite_link_stand_in.h"

#include <string>

#include "station/core/stand_in_journal.h"

// Stand-in: the satellite messaging client replaces this.
void StartSatelliteLink(uint8_t start) { RecordStandInCall("StartSatelliteLink(" + std::to_string(start) + ")"); }
