// The activation-code entries of RTU function tables as the record and its
// reports hold them: the escape codec of their DTMF code texts and the program
// slots an entry takes.
#pragma once

#include <cstdint>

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
