// The replies of a "DIV-800" satellite terminal: its status reply (kind 13 or
// 14), its identify reply (kind 22) to the read-parameters command and its
// read-configuration reply (kind 23). UI thread.
#pragma once

#include <cstdint>

#include "station/link/link_frame.h"

struct RtuRecord;

// info: the information field, offset 0 the kind byte, of infoLength bytes
// (nothing is read past them); rec: the caller's working copy of RTU unit.
void DecodeSatelliteTerminalStatus(const uint8_t* info, int32_t infoLength, uint32_t unit, RtuRecord* rec);
// A ParameterReport naming the unit type, to the "Config" window; only a reply
// that answers the awaited kind-5 command to its source completes it and
// reaches the window, any other is logged and dropped.
void HandleSatelliteTerminalIdentify(DecodedLinkFrame* frame, int32_t infoLength);
// Six ControllerProgramEntry records of relay times, to the controller Program
// window, under the same rule for the awaited kind-6 request.
void HandleSatelliteTerminalConfig(DecodedLinkFrame* frame, int32_t infoLength);
