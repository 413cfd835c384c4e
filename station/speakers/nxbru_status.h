// The status reply of an Orvalent-NXBRU unit (sixteen contact inputs, four
// outputs): its 42 bytes become the unit's record fields, system-log events
// for every change and fault, the input actions of the input the unit
// reports as fired, and the unit's map state. Its "File error" lines name
// "nxbru". UI thread, inside the receive tick.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"
#include "station/link/link_frame.h"
#include "station/logs/status_formatter_table.h"

struct RtuRecord;

// The bytes of the reply the decoder reads (offset 0 the kind byte).
inline constexpr size_t kNxbruReplyBytes = 42;

// (timer window, frame, RTU number 1-based, base-unit flag, relay count,
// information length, the caller's working copy of the record). Uses only the
// frame's information field, the number and the record; reads all 42 bytes
// whatever the length (the receive tick clears the work buffer per frame).
void DecodeNxbruStatus(HWND window, DecodedLinkFrame* frame, uint32_t unit, uint8_t baseReport, uint8_t relayCount,
                       uint8_t infoLength, RtuRecord* rec);

// The NXBRU window's list of inputs and outputs (beside the status list 1696).
inline constexpr uint32_t kNxbruIoList = 1697;

// The unit's status in the four forms of the formatter contract.
StatusFormatterFunction FormatNxbruStatus;
SourcedStatusFormatterFunction FormatNxbruStatusFrom;  // the same, reading what the sources hold from them
