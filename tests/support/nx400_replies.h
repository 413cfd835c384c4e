// Status replies of the NX400 family (Orvalent-NX400, Orvalent-NX35, LN300)
// as the simulated units send them: the 31-byte information field, offset 0
// the kind byte, two-byte values little-endian. The defaults are a healthy
// NX400 at rest: audio current good, valid clocks, no input event.
#pragma once

#include <array>
#include <cstdint>

#include "tests/support/rtu_simulator.h"

namespace testing_support {

struct Nx400Reply {
  uint8_t kind = 13;
  uint8_t options = 0;  // bit 5 time encryption, bit 7 the further option
  uint16_t alertCount = 0;
  uint16_t cancelCount = 0;
  uint8_t model = '4';       // '7' NX35, '8' LN300, anything else NX400
  uint8_t running = 255;
  uint8_t last = 255;
  uint8_t inputEvent = 0;
  uint8_t bits = 0x40;       // bits 0..3 inputs, 4 ISO power failed, 6 audio current good, 7 local activation
  uint8_t checks = 0;        // bit 0 time sync failed, bit 1 checks suspended
  std::array<uint8_t, 4> unitTime{30, 10, 14, 3};   // minute, hour, day, month
  std::array<uint8_t, 4> lastTime{25, 10, 14, 3};
  std::array<uint8_t, 4> firmware{2, 1, 0, 7};
  uint8_t sdCard = 0;
  uint16_t voltage = 0;      // thousandths of a volt
  uint16_t current = 0;      // thousandths of an ampere
  uint8_t spare = 0;
  uint8_t ambient = 55;

  // The 31 bytes.
  SimBytes Bytes() const;
};

}  // namespace testing_support
