// The catalogue of numbered system-log events 1 to 96: the text, state and
// stored sub-code each event gets, and which earlier records a new event
// clears ("pairing").
#pragma once

#include <cstdint>
#include <string>

#include "station/core/system_log_record.h"

struct DecodedLinkFrame;

// The station to which the next logged event is attributed: the link's
// receive path sets it while it handles a frame from another station (0 for
// RTU frames). The event text then carries it as "%03d", and logging the
// event resets it to 0.
extern int32_t EventSourceStation;

// Fills text, state, sub-code and out-of-sync flag of rec for the event and
// returns the out-of-sync flag. number is the event's RTU, zone, group or
// station number; data is the RtuRecord of events 12, 18, 24 and 25, the
// UTF-16 text of events 36, 73 and 74, and unused otherwise (null is taken
// as an empty record or text); frame is the received command of events 16
// and 32, or null. A code without an entry gets an empty text and state 2.
uint32_t BuildEventRecord(int32_t code, uint32_t number, uint8_t subCode, const void* data,
                          const DecodedLinkFrame* frame, SystemLogRecord& rec);

// Whether an event of this code clears earlier records.
bool IsClearingEvent(int32_t code);

// Whether a new event (its code, its record's source, its sub-code) clears
// the earlier record; records already cleared are not considered here. The
// sources are compared as shown (virtual site numbers), so that a pass
// clears the failures of its own unit whatever the site mapping.
bool EventClears(int32_t code, const std::string& source, uint8_t subCode, const SystemLogRecord& earlier);
