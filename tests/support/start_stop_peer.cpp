/*
 * Builds one fixed-size frame as a byte string, with its checksum.
 */
#include "tests/support/start_stop_peer.h"

#include "tests/support/rtu_simulator.h"

namespace testing_support {

std::string StartStopPeer::Frame(uint8_t kind, uint8_t target, uint8_t function, const std::string& messages,
                                 bool badCrc) {
  std::string f = "START";
  f.push_back(static_cast<char>(kind));
  f.push_back(static_cast<char>(target));
  f.push_back(static_cast<char>(function));
  // Longer messages are cut and shorter ones filled with zeros, which keeps the frame at 34 bytes.
  std::string m = messages.substr(0, 20);
  m.resize(20, '\0');
  f += m;
  // Skips the 5 bytes of "START"; 3 header bytes and 20 message bytes make 23.
  uint16_t crc = SimCrc16(reinterpret_cast<const uint8_t*>(f.data()) + 5, 23);
  if (badCrc) crc = static_cast<uint16_t>(crc + 1);
  f.push_back(static_cast<char>(crc & 0xFF));
  f.push_back(static_cast<char>(crc >> 8));
  return f + "STOP";
}

}  // namespace testing_support
