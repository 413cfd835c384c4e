// The mass-notification message an IP speaker unit's input sends: the
// template that orvalent.ini names for the input.
#pragma once

#include <cstdint>

struct RtuRecord;

// Stand-in: the input options' template sender replaces this. Reads
// orvalent.ini [RTU %03d] template<input> (8-bit, at most 255 characters,
// default empty); when it is not empty, records the call in the stand-in
// journal as "SendInputTemplateMessage(number,input,template)". The record is
// not used.
void SendInputTemplateMessage(int32_t number, const RtuRecord* rec, uint8_t input);
