/*
 * Packs NxbruReplyValues into fixed offsets of a 42-byte information field; offset 6 has no value
 * of its own and stays 0.
 */
#include "tests/support/nxbru_replies.h"

namespace testing_support {

SimBytes NxbruStatusReply(const NxbruReplyValues& v) {
  SimBytes r(42, 0);
  r[0] = v.kind;
  r[1] = v.flags;
  r[2] = static_cast<uint8_t>(v.alertCount);
  r[3] = static_cast<uint8_t>(v.alertCount >> 8);
  r[4] = static_cast<uint8_t>(v.cancelCount);
  r[5] = static_cast<uint8_t>(v.cancelCount >> 8);
  r[7] = v.running;
  r[8] = v.last;
  r[9] = v.timeSync;
  for (size_t i = 0; i < 4; ++i) {
    r[10 + i] = v.unitTime[i];
    r[14 + i] = v.lastTime[i];
    r[18 + i] = v.firmware[i];
  }
  r[22] = v.sdCard;
  r[23] = static_cast<uint8_t>(v.firedInput);
  r[24] = v.ambient;
  // One byte per input, its bit 1 inverted: activeInputs 0x0004 puts 00 at offset 27 and 02 at the
  // other fifteen.
  for (size_t i = 0; i < 16; ++i) r[25 + i] = (v.activeInputs >> i & 1) != 0 ? 0x00 : 0x02;
  r[41] = v.closedOutputs;
  return r;
}

}  // namespace testing_support
