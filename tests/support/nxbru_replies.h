// Status replies of a simulated Orvalent-NXBRU unit: the 42 bytes of its
// information field (offset 0 the kind byte), from the values a test names.
// Every input open and every output open unless set otherwise.
#pragma once

#include <array>
#include <cstdint>

#include "tests/support/rtu_simulator.h"

namespace testing_support {

struct NxbruReplyValues {
  uint8_t kind = 13;
  uint8_t flags = 0;  // bit 1 local activation, bit 5 time encryption, bit 7 option
  uint16_t alertCount = 0;
  uint16_t cancelCount = 0;
  uint8_t running = 255;
  uint8_t last = 255;
  uint8_t timeSync = 0;                          // byte 9: bit 6 set = failed
  std::array<uint8_t, 4> unitTime{30, 12, 15, 3};  // minute, hour, day, month
  std::array<uint8_t, 4> lastTime{0, 0, 0, 0};     // invalid: no last function time
  std::array<uint8_t, 4> firmware{1, 2, 3, 4};
  uint8_t sdCard = 1;     // 0 = card failed while supervised
  int8_t firedInput = 0;  // 1..16, anything else none
  uint8_t ambient = 0;
  uint16_t activeInputs = 0;  // bit i set: input i + 1 active (its bit 1 clear)
  uint8_t closedOutputs = 0;  // byte 41 as given: bit k set = output k + 1 closed
};

SimBytes NxbruStatusReply(const NxbruReplyValues& values);

}  // namespace testing_support
