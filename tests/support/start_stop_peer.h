// The mass-notification end of a START/STOP serial link over a
// pseudo-terminal: builds the 34-byte frames it sends (with their CRC), writes
// them whole or split over several writes, and reads the station's
// "STARTSTOP" acknowledgements and status relays.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/serial_pty.h"

namespace testing_support {

class StartStopPeer {
 public:
  explicit StartStopPeer(const char* comName) : pty_(comName) {}

  // "START", kind, target, function, 20 message bytes, the CRC of bytes
  // 5..27 low byte first (badCrc: one off), "STOP".
  static std::string Frame(uint8_t kind, uint8_t target, uint8_t function, const std::string& messages = {},
                           bool badCrc = false);
  bool Write(const std::string& bytes) { return pty_.Write(bytes.data(), bytes.size()); }
  // What the station wrote since the last read.
  std::string Read(int quietMs = 100) { return pty_.ReadAll(quietMs); }

  SerialPty& pty() { return pty_; }

 private:
  SerialPty pty_;
};

}  // namespace testing_support
