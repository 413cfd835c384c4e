// Helpers of the RTU configuration dialogs: the initial status of an RTU record.
#pragma once

#include <cstdint>

struct RtuRecord;

// Puts the status part of a record numbered 1..512 into the state of a unit
// that has reported nothing yet; a record with another number is left as it is.
// The unit's RtuMapState entry turns blue, not blinking, out of communication
// failure (a waiting call request stays).
void SetRtuRecordDefaults(RtuRecord* rec);
