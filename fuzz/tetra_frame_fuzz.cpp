// The TETRA frame reader over any ring bytes, given in up to four pieces
// (the first byte says where the cuts fall): it reads the ring to its end or
// to a frame, a frame has more than five bytes and fits the frame buffer,
// and a second channel's reader is never disturbed.
#include <cstdint>
#include <cstdlib>

#include "station/integrations/tetra_radio.h"
#include "station/link/receive_rings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kReceiveRingSize) return 0;
  ResetReceiveRings();
  ResetTetraRadios();
  const uint8_t cut = data[0];
  const uint8_t* bytes = data + 1;
  const size_t total = size - 1;
  size_t at = 0;
  for (int piece = 0; piece < 4 && at < total; ++piece) {
    size_t n = piece == 3 ? total - at : (total - at) * ((cut >> (2 * piece)) & 3) / 3;
    if (n == 0) continue;
    if (!AppendToReceiveRing(0, bytes + at, static_cast<uint32_t>(n))) std::abort();
    at += n;
    while (true) {
      uint32_t length = 0;
      const int32_t found = ReadTetraFrame(&length, 0);
      if (found == -1) break;
      if (found != 0 || length <= 5 || length > kFrameBufferSize / 2) std::abort();
    }
    if (ReceiveRingUsed(0) != 0) std::abort();
  }
  uint32_t length = 0;
  if (ReadTetraFrame(&length, 1) != -1) std::abort();
  return 0;
}
