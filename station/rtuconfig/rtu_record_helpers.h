// Helpers of the RTU configuration dialogs: the escape codec of the DTMF code
// texts of RTU function tables, the program slots an activation-code entry
// takes, and the initial status of an RTU record.
#pragma once

#include <cstdint>

struct RtuRecord;

// Plain to escaped form, in place: of the first 12 characters, each whose code
// is 74 ('J') to 127 becomes an apostrophe and the character minus 32. The
// buffer must hold 25 bytes.
void EncodeRtuFieldText(char* text);
// Escaped to plain form, in place, at most 12 characters: an apostrophe and
// the character behind it become that character plus 32.
void DecodeRtuFieldText(char* text);

// The program slots an activation-code entry takes beyond its own: the
// parameter bytes the program encoder writes after its opcode byte (0 to 4).
int32_t CommandExtraSlots(const char16_t* entry, int32_t opcode);

// Puts the status part of a record numbered 1..512 into the state of a unit
// that has reported nothing yet; a record with another number is left as it is.
// The unit's RtuMapState entry turns blue, not blinking, out of communication
// failure (a waiting call request stays).
void SetRtuRecordDefaults(RtuRecord* rec);
