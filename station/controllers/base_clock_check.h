// The base unit's clock check: a base station's clock reply (kind 11) against
// the station's clock, kept as the unit's time-sync status. UI thread.
#pragma once

#include <cstdint>

#include "station/link/link_frame.h"

struct RtuRecord;

// Clocks at most this many whole seconds apart pass.
inline constexpr int64_t kBaseClockLimitSeconds = 300;

// frame: the reply (info[1..16] the base's UTC clock as eight u16 LE); unit:
// the base unit's RTU number; infoLength below 1, or a clock that is all zero
// or not a date, is a reply without time. Completes the head of the outgoing
// queue only when it awaits a reply from this base.
void CheckBaseClock(DecodedLinkFrame* frame, uint32_t unit, uint8_t infoLength, RtuRecord* rec);
