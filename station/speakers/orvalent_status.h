// The status reply (kind 13 or 14) of an Orvalent-NX or Orvalent-PA IP
// speaker unit: the reply's values into the unit's record, events to the
// system log (a condition still in force logged as a repeat), the input
// actions of orvalent.ini, the last-activation fault and the map state. UI
// thread, inside the receive tick; the tick stores the record and completes
// the poll.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "station/link/link_frame.h"

struct RtuRecord;

// frame: the decoded frame, its information field from the kind byte;
// infoLength: the bytes of that field. window, baseReport and relayCount are
// the receive tick's and not used. rec: the tick's working copy of the
// unit's record.
void DecodeOrvalentStatus(HWND window, DecodedLinkFrame* frame, uint32_t unit, uint8_t baseReport,
                          uint8_t relayCount, int32_t infoLength, RtuRecord* rec);
