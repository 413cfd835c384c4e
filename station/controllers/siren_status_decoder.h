// The status decoder of the siren controllers, speaker arrays, voice sirens
// and repeaters: a status reply (kind 13 to a poll, kind 14 a report) becomes
// the RTU's record fields with latches and change times, system-log events,
// battery and charger CSV lines, polllog.dat and the map state. UI thread.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "station/link/link_frame.h"

struct RtuRecord;

// A unit type code of a status reply: its name (8-bit, "\xAE" for the
// registered sign) and its amplifier count. Codes without a name give
// "Not Valid" with 12 amplifiers; "YDNT-B" (48) has 0 here, its count comes
// from rtu_config.ini.
struct SirenUnitType {
  const char* name;
  uint32_t amplifiers;
};
SirenUnitType LookUpSirenUnitType(uint8_t code);

// Decodes one reply of infoLength bytes (the information field of frame,
// offset 0 the kind byte) of RTU unit (1..512) into rec, the caller's working
// copy, which the caller writes back. window is not used. Nothing is read
// past infoLength or the frame.
void DecodeSirenStatusReply(HWND window, DecodedLinkFrame* frame, uint32_t unit, uint8_t infoLength, RtuRecord* rec);
