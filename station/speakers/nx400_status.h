// The NX400 family (Orvalent-NX400, Orvalent-NX35, LN300): its 31-byte status
// reply becomes the unit's record fields with latches and change times,
// system-log events, the input actions of orvalent.ini and the map state; and
// its status formatter presents the record in the four forms of the status
// formatter contract. Its "File error" lines name "nx400".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win_types.h"
#include "station/link/link_frame.h"
#include "station/logs/status_formatter_table.h"

struct RtuRecord;

// Decodes one status reply (kind 13 or 14; frame's information field, offset
// 0 the kind byte) of RTU unit (1..512) into rec, the caller's working copy,
// which the caller writes back. Bytes 1..30 are read whatever the length (the
// frame's buffer is zero beyond it). window, baseReport, relayCount and
// infoLength are not used. UI thread.
void DecodeNx400Status(HWND window, DecodedLinkFrame* frame, uint32_t unit, uint8_t baseReport, uint8_t relayCount,
                       uint8_t infoLength, RtuRecord* rec);

// Whether the last reply decoded for the RTU carried a valid last-function
// stamp (kept per RTU, 0 at start); and back to 0 for every RTU (tests).
uint8_t Nx400ClockSeen(uint32_t unit);
void ResetNx400ClockSeen();

// "%04.2f" of thousandths (1234 gives "1.23", 30000 "30.00"), locale-free.
std::string Nx400AmplifierText(uint16_t thousandths);
// A decimal text read back as thousandths, truncated ("12.34" gives 12340);
// 0 for a text that is not a number.
int32_t Nx400Thousandths(std::string_view text);

// (window or null, mode, record, JSON text or null, CSV header, CSV values).
StatusFormatterFunction FormatNx400Status;
SourcedStatusFormatterFunction FormatNx400StatusFrom;  // the same, reading what the sources hold from them

// Controls of the NX400 window the formatter writes.
constexpr uint32_t kNx400AmbientBar = 1787;
constexpr uint32_t kNx400AmbientText = 1791;
constexpr uint32_t kNx400VoltageBar = 32211;
constexpr uint32_t kNx400CurrentBar = 1368;
constexpr uint32_t kNx400VoltageText = 1795;
constexpr uint32_t kNx400CurrentText = 1796;
// The bar colour of audio-current blue (65, 105, 225).
constexpr uint32_t kNx400BarBlue = 0x4169E1;
