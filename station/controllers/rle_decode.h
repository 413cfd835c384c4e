// The 0xFE run-length code of the units' configuration uploads: a byte other
// than 0xFE is a literal; 0xFE 0xFE is one literal 0xFE; 0xFE c v (c not 0xFE)
// is c copies of v (c = 0 gives nothing).
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes sourceLength bytes of source into destination from index start on,
// never writing at or past limit (a literal that does not fit ends the
// decoding; copies of a run that do not fit are dropped). An escape cut off
// by the end of the source writes nothing. Returns the number of bytes
// written. A null source or destination, or start at or past limit, writes 0.
size_t RleDecode(const uint8_t* source, uint8_t* destination, size_t start, size_t sourceLength, size_t limit);
