/*
 * Packs the fields of an Nx400Reply into fixed offsets of a 31-byte information field, with the
 * two-byte counts and measurements split low byte first.
 */
#include "tests/support/nx400_replies.h"

namespace testing_support {

SimBytes Nx400Reply::Bytes() const {
  SimBytes r(31, 0);
  r[0] = kind;
  r[1] = options;
  // The cast keeps only the low byte: a count of 300 (0x012C) goes out as 2C, then 01.
  r[2] = static_cast<uint8_t>(alertCount);
  r[3] = static_cast<uint8_t>(alertCount >> 8);
  r[4] = static_cast<uint8_t>(cancelCount);
  r[5] = static_cast<uint8_t>(cancelCount >> 8);
  r[6] = model;
  r[7] = running;
  r[8] = last;
  r[9] = inputEvent;
  r[10] = bits;
  r[11] = checks;
  for (size_t i = 0; i < 4; ++i) {
    r[12 + i] = unitTime[i];
    r[16 + i] = lastTime[i];
    r[20 + i] = firmware[i];
  }
  r[24] = sdCard;
  r[25] = static_cast<uint8_t>(voltage);
  r[26] = static_cast<uint8_t>(voltage >> 8);
  r[27] = static_cast<uint8_t>(current);
  r[28] = static_cast<uint8_t>(current >> 8);
  r[29] = spare;
  r[30] = ambient;
  return r;
}

}  // namespace testing_support
