// The siren controller's read-configuration reply: kind 20 (plain) or kind 33
// (the same layout run-length coded) becomes six ControllerProgramEntry
// records of display texts for the controller Program window. UI thread.
#pragma once

#include <cstdint>

#include "station/link/link_frame.h"
#include "station/link/read_back_tables.h"

// The six entries of an information field of infoLength bytes (offset 0 the
// kind byte; with compressed, everything after it is run-length coded and is
// expanded to at most 511 bytes). Nothing is read past infoLength or
// infoCapacity. False, with the table untouched, for a plain field of 512
// bytes or more, which is ignored.
bool DecodeControllerProgram(const uint8_t* info, int32_t infoLength, size_t infoCapacity, bool compressed,
                             ControllerProgramEntry (&table)[kControllerProgramEntries]);

// The receive tick's call for kinds 20 (compressed 0) and 33 (compressed 1):
// decodes the reply; only when it answers the awaited read-configuration
// request (kind 6) to its source does it complete that request and reach the
// open Program window (message 1027 with the table). Any other reply is
// logged and dropped. The record of the RTU is not touched.
void DecodeControllerConfig(DecodedLinkFrame* frame, int32_t infoLength, uint8_t compressed);
