/*
 * Packs OrvalentStatusFields into a 25-byte information field, leaving offset 6 at 0, and cuts it
 * to the wanted length.
 */
#include "tests/support/orvalent_replies.h"

#include <algorithm>

namespace testing_support {

SimBytes OrvalentStatusReply(const OrvalentStatusFields& f) {
  SimBytes r(25, 0);
  r[0] = f.kind;
  r[1] = f.flags;
  r[2] = static_cast<uint8_t>(f.alertCount & 0xFF);
  r[3] = static_cast<uint8_t>(f.alertCount >> 8);
  r[4] = static_cast<uint8_t>(f.cancelCount & 0xFF);
  r[5] = static_cast<uint8_t>(f.cancelCount >> 8);
  r[7] = f.runningFunction;
  r[8] = f.lastFunction;
  r[9] = f.states;
  std::copy(f.unitTime, f.unitTime + 4, r.begin() + 10);
  std::copy(f.lastTime, f.lastTime + 4, r.begin() + 14);
  std::copy(f.firmware, f.firmware + 4, r.begin() + 18);
  r[22] = f.sdCard;
  r[23] = f.inputEvent;
  r[24] = f.ambient;
  // The cut comes last, so the writes above have all 25 bytes to land in; a length of 10 ends the
  // reply just before the unit time.
  r.resize(std::min<size_t>(f.length, 25));
  return r;
}

}  // namespace testing_support
