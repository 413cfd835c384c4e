// The parameter report (kind 18), an RTU's answer to the read-parameters
// command of the RTU configuration "Config" window: its codes, times, radio
// frequency and the settings of its unit type, as a ParameterReport. It
// writes no record. UI thread.
#pragma once

#include <cstdint>

#include "station/link/link_frame.h"
#include "station/link/read_back_tables.h"

// The report of an information field of infoLength bytes (offset 0 the kind
// byte; nothing is read past infoLength or infoCapacity). Type code 50 reads
// the selected RTU's record to tell "Orvalent-PA" from "Orvalent-NX".
ParameterReport DecodeParameterFields(const uint8_t* info, int32_t infoLength, size_t infoCapacity);

// The frequency in MHz as "%-8.5f", cut to the field; empty when it is no
// finite number.
void FormatFrequencyText(double mhz, char (&text)[sizeof ParameterReport::frequencyText]);

// The receive tick's call for kind 18: only a report that answers the awaited
// read-parameters command (kind 5) to its source completes that command and
// reaches the open "Config" window (message 1027 with the report); any other
// is logged and dropped.
void DecodeParameterReport(DecodedLinkFrame* frame, int32_t infoLength);
