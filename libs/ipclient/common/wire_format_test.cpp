/*
 * Pins the byte layout that the wire-format helpers produce, comparing whole frames with literal
 * bytes. A frame is 0x7E, a four-byte little-endian payload length, 0x7E and the payload; the
 * registration's data frame carries length-prefixed texts inside that. The last test covers the
 * arithmetic that turns two millisecond settings into a one-byte code.
 */
#include "libs/ipclient/common/wire_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace ipclient {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(WireFormatTest, CurrentRegistrationIsTheFourFramesBackToBack) {
  const uint8_t id[4] = {0x39, 0x30, 0x00, 0x00};  // station 12345
  const auto reg = CurrentRegistration(id);
  const Bytes expected = {
      0x7E, 0x01, 0x00, 0x00, 0x00, 0x7E, 0x03,                    // scrambling off
      0x7E, 0x02, 0x00, 0x00, 0x00, 0x7E, 0x04, 0x00,              // type of service 0
      0x7E, 0x2D, 0x00, 0x00, 0x00, 0x7E,                          // 45-byte data frame
      0x03, 0x00, 0x00, 0x00,                                      // three pairs
      0x02, 0x00, 0x00, 0x00, '~',  'C',                           //
      0x03, 0x00, 0x00, 0x00, 'R',  'E',  'G',                     //
      0x03, 0x00, 0x00, 0x00, 'D',  'E',  'V',                     //
      0x03, 0x00, 0x00, 0x00, 'S',  'E',  '2',                     //
      0x02, 0x00, 0x00, 0x00, 'I',  'D',                           //
      0x04, 0x00, 0x00, 0x00, 0x39, 0x30, 0x00, 0x00,              //
      0x7E, 0x01, 0x00, 0x00, 0x00, 0x7E, 0x3E,                    // keep-alive configuration 62
  };
  EXPECT_EQ(Bytes(reg.begin(), reg.end()), expected);
}

TEST(WireFormatTest, RegistrationMessageTakesThreeCharactersOfTheDeviceType) {
  const uint8_t id[2] = {0xAA, 0xBB};
  const Bytes message = RegistrationMessage("AB", id, 2);
  ASSERT_EQ(message.size(), kRegistrationFixedSize + 2);
  // Offset 24 follows the pair count (4 bytes), "~C" (4+2), "REG" (4+3) and "DEV" (4+3). The
  // length stays 3 for "AB" because the missing character is sent as a zero byte.
  EXPECT_EQ(Bytes(message.begin() + 24, message.begin() + 31), (Bytes{3, 0, 0, 0, 'A', 'B', 0}));
  // "ID" takes bytes 31 to 36, so the identity's length prefix starts at 37 and a message without
  // identity bytes has 41. Four identity bytes give the 45 of the registration.
  EXPECT_EQ(Bytes(message.begin() + 37, message.end()), (Bytes{2, 0, 0, 0, 0xAA, 0xBB}));

  const Bytes longer = RegistrationMessage("XYZW", nullptr, 0);
  ASSERT_EQ(longer.size(), kRegistrationFixedSize);
  EXPECT_EQ(Bytes(longer.begin() + 28, longer.begin() + 31), (Bytes{'X', 'Y', 'Z'}));
}

TEST(WireFormatTest, ControlAndTypeOfServiceFrames) {
  const auto keepAlive = ControlFrame(kControlKeepAlive);
  EXPECT_EQ(Bytes(keepAlive.begin(), keepAlive.end()), (Bytes{0x7E, 1, 0, 0, 0, 0x7E, 0x01}));
  const auto tos = TypeOfServiceFrame(0xB8);
  EXPECT_EQ(Bytes(tos.begin(), tos.end()), (Bytes{0x7E, 2, 0, 0, 0, 0x7E, 0x04, 0xB8}));

  Bytes frame;
  const uint8_t payload[3] = {1, 2, 3};
  AppendFrame(frame, payload, 3);
  EXPECT_EQ(frame, (Bytes{0x7E, 3, 0, 0, 0, 0x7E, 1, 2, 3}));
  EXPECT_EQ(ReadLe32(frame.data() + 1), 3u);
}

TEST(WireFormatTest, KeepAliveConfigurationCode) {
  struct Case {
    int64_t timeoutMs, intervalMs;
    int code;
  };
  // The last two rows reach the limits: (2000 + 1000) / 5 + 50 = 650 is held at 255, and (-100 +
  // 5) / 5 + 50 = 31 is raised to 50. In the row before them, adding first would give 30 seconds
  // and 56, not 55.
  const Case cases[] = {
      {300'000, 0, 50},        // no interval yet
      {15'000, 0, 50},         // the first of the station's two calls
      {15'000, 15'000, 56},    // (15 + 15) / 5 + 50
      {300'000, 15'000, 113},  // (300 + 15) / 5 + 50
      {15'999, 14'999, 55},    // each division integral
      {2'000'000, 1'000'000, 255},
      {-100'000, 5'000, 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeepAliveConfigCode(c.timeoutMs, c.intervalMs), c.code) << c.timeoutMs << " " << c.intervalMs;
  }
}

}  // namespace
}  // namespace ipclient
