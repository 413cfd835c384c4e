// Status replies (kind 13 or 14) of the Orvalent-NX and Orvalent-PA IP
// speaker units, as the RTU simulator sends them and the decoder tests feed
// them: the information field from its kind byte, 25 bytes (or fewer, cut).
#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/support/rtu_simulator.h"

namespace testing_support {

struct OrvalentStatusFields {
  uint8_t kind = 13;
  uint8_t flags = 0;            // bit 1 local activation, bit 5 time encryption, bit 7 option
  uint16_t alertCount = 0;
  uint16_t cancelCount = 0;
  uint8_t runningFunction = 255;
  uint8_t lastFunction = 255;
  uint8_t states = 0x40;        // bits 0..5 inputs, bit 6 audio current pass, bit 7 time sync failed
  uint8_t unitTime[4] = {30, 9, 15, 12};   // minute, hour, day, month
  uint8_t lastTime[4] = {10, 8, 15, 12};
  uint8_t firmware[4] = {2, 1, 0, 7};
  uint8_t sdCard = 3;           // 0 = card failed (with supervision), else saved messages
  uint8_t inputEvent = 0;       // the input that fired, 0 none
  uint8_t ambient = 55;         // dB
  size_t length = 25;           // information bytes sent (at most 25)
};

SimBytes OrvalentStatusReply(const OrvalentStatusFields& fields);

}  // namespace testing_support
