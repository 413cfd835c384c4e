/*
 * Drives the TETRA radio code through emulated serial ports and the receive rings, in both
 * directions. On the sending side a test assigns a channel mode and port, opens the ports,
 * triggers the set-up or a message, and reads the exact bytes at the radio's end. On the receiving
 * side text goes into a channel's ring, or through the port and ServeChannel, and the decoded
 * frame or the RTU record is checked. Rings, ports and radio state outlive a single call, so tests
 * that loop over cases reset or close them between cases.
 */
#include "station/integrations/tetra_radio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/integrations/gateway_test_station.h"

namespace gateway_test {
namespace {

using Pty = testing_support::SerialPty;

class TetraTest : public GatewayStation {
 protected:
  void SetUp() override {
    GatewayStation::SetUp();
    // This is the destination number that the expected cmgs commands in the tests below carry.
    std::strcpy(base_->rtuGroupSsi, "1234");
  }
  // What the radio got at once, then after each gap of 100 ms.
  std::vector<std::string> WritesByGap(Pty& radio, int gaps) {
    // The result has one entry more than there are gaps, because this first read takes what was
    // written before any time passed.
    std::vector<std::string> out{radio.ReadAll(50)};
    for (int i = 0; i < gaps; ++i) {
      Run(100);
      out.push_back(radio.ReadAll(50));
    }
    return out;
  }
};

TEST_F(TetraTest, SetUpSequencesKeepTheirGapsAndDialects) {
  struct Case {
    uint8_t mode;
    const char* directMode;  // nullptr: the key is missing
    // One entry per read. The closing empty string proves that a further gap after the last
    // command brings nothing more.
    std::vector<std::string> writes;
  };
  const Case cases[] = {
      {kChannelTetra2, nullptr, {"at+ctsp=1,3,130\r\n", "at+ctsds=12,0,0,0\r\n", "at+ctom=0\r\n", ""}},
      {kChannelTetra2, "TRUE", {"at+ctsp=1,3,130\r\n", "at+ctsds=12,0,0,0\r\n", "at+ctom=1\r\n", "at+ctdct=0\r\n", ""}},
      {kChannelTetra2, "no", {"at+ctsp=1,3,130\r\n", "at+ctsds=12,0,0,0\r\n", "at+ctom=0\r\n", ""}},
      {kChannelTetra1, "true", {"at +ifc=0,0;+ctsds=12,0;+cmgf=7;+ctsp=1,2;+cmee=1\r\n", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " " << (c.directMode != nullptr ? c.directMode : "-"));
    ASSERT_TRUE(platform::WriteIniString("system", "tetra_direct_mode", c.directMode, MainIniPath()));  // null deletes
    Pty radio("COM5");
    SerialChannel(1, c.mode, "COM5");
    OpenChannelPorts(1, 0);
    ASSERT_NE(ChannelPort(1), nullptr);
    InitTetraRadios();
    // The number of gaps follows from the list: four expected entries mean one read at once and
    // three after gaps.
    EXPECT_EQ(WritesByGap(radio, static_cast<int>(c.writes.size()) - 1), c.writes);
    EXPECT_EQ(TetraWritesQueued(), 0u);
    CloseChannelPorts();
  }
  const std::string trace = Trace("tetra.log");
  EXPECT_NE(trace.find("\r\n[TX 12:00:00] at+ctsp=1,3,130\r\n"), std::string::npos);
}

TEST_F(TetraTest, ClosedPortsAndOtherModesGetNoSetUp) {
  SetChannel(0, kChannelTetra2);  // no port opened
  SetChannel(1, kChannelSerial);
  InitTetraRadios();
  EXPECT_EQ(TetraWritesQueued(), 0u);
  EXPECT_EQ(Trace("tetra.log"), "");
}

TEST_F(TetraTest, Tetra2SendsTheWholeMessageInOneWrite) {
  Pty radio("COM5");
  SerialChannel(2, kChannelTetra2, "COM5");
  OpenChannelPorts(2, 0);
  const std::vector<uint8_t> frame = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0xAB};
  SendTetraSds(2, frame.data(), static_cast<uint32_t>(frame.size()));
  // The announced length is in bits and counts the four header bytes 8204E301: (4 + 10) * 8 = 112.
  // Header, frame digits and the closing 0x1A must arrive with the command in a single read.
  EXPECT_EQ(radio.ReadAll(100), "at+cmgs=1234,112\r\n8204E301000102030405060708AB\x1A");
}

TEST_F(TetraTest, Tetra1WaitsBetweenCommandAndText) {
  Pty radio("COM5");
  SerialChannel(0, kChannelTetra1, "COM5");
  OpenChannelPorts(0, 0);
  const std::vector<uint8_t> frame = {0x42, 0x0A};
  SendTetraSds(0, frame.data(), 2);
  SendTetraSds(0, frame.data(), 1);
  // The pause belongs between a command and its text, not between messages: the second command
  // follows directly on the first text's 0x1A. The lengths are (2 + 4) * 8 = 48 and (1 + 4) * 8 =
  // 40, while the text holds the frame's digits alone.
  EXPECT_EQ(WritesByGap(radio, 2), (std::vector<std::string>{"at +cmgs=\"1234\",48\r\n",
                                                             "420A\x1A" "at +cmgs=\"1234\",40\r\n", "42\x1A"}));
}

TEST_F(TetraTest, LongFramesAndClosedPortsSendNothing) {
  Pty radio("COM5");
  SerialChannel(1, kChannelTetra2, "COM5");
  OpenChannelPorts(1, 0);
  // 141 bytes is one more than the longest frame that is sent, so the same buffer serves both
  // sides of the limit.
  const std::vector<uint8_t> frame(141, 0x55);
  SendTetraSds(1, frame.data(), 141);
  SendTetraSds(0, frame.data(), 10);  // channel 0 has no radio
  EXPECT_EQ(radio.ReadAll(100), "");
  SendTetraSds(1, frame.data(), 140);
  // 140 bytes give (4 + 140) * 8 = 1152 bits. The sum adds the frame's 280 hex digits and the
  // closing 0x1A.
  EXPECT_EQ(radio.ReadAll(100).size(), std::string("at+cmgs=1234,1152\r\n8204E301").size() + 280 + 1);
}

// A character that is no hex digit is passed over and does not count as a zero digit, so "9z"
// gives 9 and not 0x90.
TEST_F(TetraTest, HexPairsFoldDigitsAndSkipOthers) {
  struct Case {
    const char* pair;
    uint8_t value;
  };
  const Case cases[] = {{"00", 0}, {"0A", 10}, {"a0", 0xA0}, {"Ff", 0xFF}, {"9z", 9}, {"z9", 9}, {"zz", 0}, {"G1", 1}};
  for (const Case& c : cases) EXPECT_EQ(HexPairToByte(c.pair), c.value) << c.pair;
}

TEST_F(TetraTest, FramesAreCutFromTheRingBetweenTheMarkers) {
  struct Case {
    std::vector<std::string> ticks;  // ring text appended before each call
    // A call returns the channel number when it completes a frame, and -1 when it does not.
    std::vector<int32_t> found;
    uint32_t length;  // of the last frame found
  };
  // Seven bytes between the markers are accepted and five are dropped. Markers and data may be
  // split at odd places across calls, and a second 424547 starts the frame afresh, so the AA
  // before it is lost.
  const Case cases[] = {
      {{"424547" "0102030405060A" "454E44"}, {0}, 7},
      {{"424547" "0102030405" "454E44"}, {-1}, 0},
      {{"OK\r\n424547" "01020304", "05060A" "454E44"}, {-1, 0}, 7},
      {{"4245", "470102030405060708454E", "44"}, {-1, -1, 0}, 8},
      {{"424547" "AA" "424547" "0102030405060A" "454E44"}, {0}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks.front());
    ResetReceiveRings();
    // Unfinished text can be held outside the ring, so clearing the rings alone could let one
    // case's remainder reach the next.
    ResetTetraRadios();
    std::vector<int32_t> found;
    uint32_t length = 0;
    for (const std::string& text : c.ticks) {
      Receive(0, text);
      found.push_back(ReadTetraFrame(&length, 0));
    }
    EXPECT_EQ(found, c.found);
    if (c.length != 0) {
      EXPECT_EQ(length, c.length);
      EXPECT_EQ(ChannelFrameBuffer[0][0], 1);
      EXPECT_EQ(ChannelFrameBuffer[0][c.length - 1], c.length == 7 ? 0x0A : 0x08);
    }
    // The ring is drained even when the frame was dropped.
    EXPECT_EQ(ReceiveRingUsed(0), 0u);
  }
}

// The parts are interleaved and cut differently, 4 + 3 bytes on channel 1 and 5 + 2 on channel 2,
// so any sharing of partial state would mix 0x11 and 0x22.
TEST_F(TetraTest, TwoChannelsKeepTheirFramesApart) {
  Receive(1, "424547" "11111111");
  Receive(2, "424547" "2222222222");
  Receive(1, "111111" "454E44");
  Receive(2, "2222" "454E44");
  uint32_t length = 0;
  ASSERT_EQ(ReadTetraFrame(&length, 1), 1);
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(std::vector<uint8_t>(ChannelFrameBuffer[1], ChannelFrameBuffer[1] + 7), std::vector<uint8_t>(7, 0x11));
  ASSERT_EQ(ReadTetraFrame(&length, 2), 2);
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(std::vector<uint8_t>(ChannelFrameBuffer[2], ChannelFrameBuffer[2] + 7), std::vector<uint8_t>(7, 0x22));
}

TEST_F(TetraTest, AnRtuReplyOverTheRadioUpdatesItsRecord) {
  Pty radio("COM5");
  SerialChannel(1, kChannelTetra2, "COM5");
  OpenChannelPorts(1, 0);
  const std::string frame = RtuFrame(5, 901, {13, 1, 2, 3, 4});
  const std::string text = "+CTSDSR: 12,1234,0,901,0,184\r\n" + Hex(frame) + "\r\n";
  // Splitting the text in the middle forces ServeChannel to keep the first part until the rest
  // arrives.
  const size_t half = text.size() / 2;
  ASSERT_TRUE(radio.Write(text.data(), half));
  ASSERT_TRUE(testing_support::Eventually([&] {  // the first half is read and held, no frame yet
    ServeChannel(1);
    return ReceiveRings[1].readIndex.load() == half;
  }));
  EXPECT_TRUE(Calls("DecodeSirenStatusReply").empty());
  ASSERT_TRUE(radio.Write(text.data() + half, text.size() - half));
  // Moves the clock between the halves, so the time compared at the end is that of the completed
  // frame.
  clock_.AdvanceSeconds(3);
  std::vector<std::string> decoded;
  ASSERT_TRUE(testing_support::Eventually([&] {
    ServeChannel(1);
    decoded = Calls("DecodeSirenStatusReply");
    return !decoded.empty();
  }));
  EXPECT_EQ(decoded, std::vector<std::string>{"DecodeSirenStatusReply(5, kind 13)"});
  SYSTEMTIME now;
  GetLocalTime(&now);
  EXPECT_EQ(RtuLastCommTime(Record(5)).wSecond, now.wSecond);
}

}  // namespace
}  // namespace gateway_test
