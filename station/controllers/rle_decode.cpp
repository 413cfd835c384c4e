/*
 * Expands the code in one pass, with separate read and write positions.
 */
#include "station/controllers/rle_decode.h"

size_t RleDecode(const uint8_t* source, uint8_t* destination, size_t start, size_t sourceLength, size_t limit) {
  if (source == nullptr || destination == nullptr || start >= limit) return 0;
  size_t in = 0;
  size_t out = start;
  while (in < sourceLength) {
    const uint8_t byte = source[in++];
    if (byte != 0xFE) {
      if (out >= limit) break;
      destination[out++] = byte;
      continue;
    }
    if (in >= sourceLength) break;  // escape without its count
    const uint8_t count = source[in++];
    if (count == 0xFE) {
      if (out >= limit) break;
      destination[out++] = 0xFE;
      continue;
    }
    if (in >= sourceLength) break;  // run without its value
    const uint8_t value = source[in++];
    // A run cut at limit does not end the decoding; the next literal does. The count is at most
    // 255, so the index stops before it could wrap.
    for (uint8_t i = 0; i < count && out < limit; ++i) destination[out++] = value;
  }
  return out - start;
}
