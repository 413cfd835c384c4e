// Field blocks the IP speaker units' status formatters share beyond the
// common status blocks (station/controllers/status_format.h).
#pragma once

#include "station/controllers/status_format.h"

// Function running with the IP units' codes: below 200 the function's name,
// 242 Digital Voice, 243 Siren Tone, 245 Public Address, 253 Unit Armed,
// 254 Quiet Test, any other Standby; in every mode (no DTMF two-way test).
void IpUnitFunctionRunning(StatusFormatCall& call);
