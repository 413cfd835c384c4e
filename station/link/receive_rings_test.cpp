#include "station/link/receive_rings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "station/link/link_test_station.h"

namespace link_test {
namespace {

class RingsTest : public LinkStation {
 protected:
  std::string Scan(uint32_t channel) {
    uint32_t length = 0;
    if (ScanLinkFrame(&length, static_cast<int8_t>(channel)) != static_cast<int32_t>(channel)) return "<none>";
    return std::string(reinterpret_cast<const char*>(ChannelFrameBuffer[channel]), length);
  }
  void Put(uint32_t channel, const std::string& bytes) { Receive(channel, bytes); }
};

TEST_F(RingsTest, FrameSplitOverThreeReadsIsFoundOnceComplete) {
  Put(0, "noiseBEGab");
  EXPECT_EQ(Scan(0), "<none>");
  Put(0, "cdefgh");
  EXPECT_EQ(Scan(0), "<none>");
  Put(0, "ENDtail");
  EXPECT_EQ(Scan(0), "abcdefgh");
  EXPECT_EQ(Scan(0), "<none>");
  EXPECT_EQ(ReceiveRingUsed(0), 0u);
}

TEST_F(RingsTest, EachCallYieldsOneFrameInOrder) {
  Put(1, "BEG111111ENDPXN222222END");
  EXPECT_EQ(Scan(1), "111111");
  EXPECT_EQ(ReceiveRingUsed(1), 12u);  // the second frame waits in the ring
  EXPECT_EQ(Scan(1), "222222");
}

TEST_F(RingsTest, ShortFramesAreDroppedAndLongOnesCut) {
  Put(2, "BEG12345END");
  EXPECT_EQ(Scan(2), "<none>");
  Put(2, "BEG123456END");
  EXPECT_EQ(Scan(2), "123456");
  std::string big = "BEG" + std::string(2500, 'x') + "yzEND";
  // Written in two pieces: more than a ring write may hold at once is fine.
  Put(2, big.substr(0, 1500));
  Put(2, big.substr(1500));
  const std::string cut = Scan(2);
  EXPECT_EQ(cut.size(), kFrameBufferSize - 3);  // 1,999 stored, the last place took every later byte
}

TEST_F(RingsTest, RingNeverOverwritesUnreadBytes) {
  const std::string chunk(10000, 'a');
  Put(3, chunk);
  Put(3, chunk);
  Put(3, chunk);
  EXPECT_EQ(ReceiveRingUsed(3), 30000u);
  const std::string more(2000, 'b');
  EXPECT_FALSE(AppendToReceiveRing(3, reinterpret_cast<const uint8_t*>(more.data()), 2000));
  EXPECT_EQ(ReceiveRingUsed(3), 30000u);
  EXPECT_NE(ErrorLog().find("receive ring 3 full"), std::string::npos);
  EXPECT_TRUE(AppendToReceiveRing(3, reinterpret_cast<const uint8_t*>(more.data()), 1999));
  EXPECT_EQ(ReceiveRingUsed(3), 31999u);
  EXPECT_FALSE(AppendToReceiveRing(4, reinterpret_cast<const uint8_t*>(more.data()), 1));
}

// A receiver thread with bytes that do not fit waits until the scanner has
// taken enough; a stop ends such a wait with nothing stored.
TEST_F(RingsTest, WaitingWriterStoresOnceTheScannerMakesRoom) {
  Put(1, "BEG" + std::string(15997, 'f') + "END");
  Put(1, "BEG" + std::string(15990, 'g') + "END");
  const std::string next = "BEGnextoneEND";
  ASSERT_FALSE(AppendToReceiveRing(1, reinterpret_cast<const uint8_t*>(next.data()), 13));  // 31,999 need 13 more
  std::atomic<bool> stored{false};
  std::thread writer([&] {
    stored = AppendToReceiveRingWhenRoom(1, reinterpret_cast<const uint8_t*>(next.data()), 13, [] { return false; });
  });
  EXPECT_EQ(Scan(1).size(), kFrameBufferSize - 3);  // frees the first 16,003 bytes
  writer.join();
  EXPECT_TRUE(stored);
  EXPECT_EQ(Scan(1).size(), kFrameBufferSize - 3);
  EXPECT_EQ(Scan(1), "nextone");

  Put(2, std::string(31999, 'h'));
  std::atomic<bool> stop{false};
  std::thread waiter([&] {
    const auto stopAsked = [&] { return stop.load(); };
    stored = AppendToReceiveRingWhenRoom(2, reinterpret_cast<const uint8_t*>(next.data()), 13, stopAsked);
  });
  stop = true;  // seen within one bounded wait
  waiter.join();
  EXPECT_FALSE(stored);
  EXPECT_EQ(ReceiveRingUsed(2), 31999u);
}

TEST_F(RingsTest, IndexesWrapAtTheEndOfTheRing) {
  const std::string chunk(16000, 'n');
  Put(0, chunk);
  EXPECT_EQ(Scan(0), "<none>");
  Put(0, chunk);
  EXPECT_EQ(Scan(0), "<none>");
  EXPECT_EQ(ReceiveRings[0].writeIndex.load(), 0u);  // 32,000 bytes from index 0
  EXPECT_EQ(ReceiveRings[0].readIndex.load(), 0u);
  Put(0, std::string(31990, 'n'));
  EXPECT_EQ(Scan(0), "<none>");
  Put(0, "BEGwrappedEND");  // straddles the end of the ring
  EXPECT_EQ(Scan(0), "wrapped");
}

TEST_F(RingsTest, IpLinkBytesGoToTheFirstIpLinkChannel) {
  SetChannel(3, kChannelNq4100IpRouted);
  const std::string bytes = "BEGviaiplinkEND";
  InjectIpLinkBytes(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(ReceiveRingUsed(3), bytes.size());
  SetChannel(3, kChannelDisabled);
  InjectIpLinkBytes(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(ReceiveRingUsed(c), 0u);
}

TEST_F(RingsTest, ForeignTrafficMarksReceiveActivity) {
  LastTransmitEnd = UnixTimeNow() - 10;
  ReceiveActivityTime = 0;
  Put(0, "BEGabc");
  EXPECT_EQ(Scan(0), "<none>");
  EXPECT_EQ(ReceiveActivityTime.load(), UnixTimeNow());
  Put(0, "defEND");
  EXPECT_EQ(Scan(0), "abcdef");
  EXPECT_EQ(ReceiveActivityTime.load(), 0);  // a complete frame is an answer
}

// The activity time is the start of the frame being received: bytes that
// trickle in later, or noise outside any frame, do not move it, so audio waits
// at most 2 s after a frame began.
TEST_F(RingsTest, ReceiveActivityIsTheTimeTheFrameBegan) {
  LastTransmitEnd = UnixTimeNow() - 10;
  ReceiveActivityTime = 0;
  Put(0, "noise");
  EXPECT_EQ(Scan(0), "<none>");
  EXPECT_EQ(ReceiveActivityTime.load(), 0);
  const int64_t began = UnixTimeNow();
  Put(0, "BEGab");
  EXPECT_EQ(Scan(0), "<none>");
  EXPECT_EQ(ReceiveActivityTime.load(), began);
  for (const char* trickle : {"c", "d", "e"}) {
    clock_.AdvanceSeconds(3);
    Put(0, trickle);
    EXPECT_EQ(Scan(0), "<none>");
    EXPECT_EQ(ReceiveActivityTime.load(), began) << trickle;
  }
  Put(0, "fEND");
  EXPECT_EQ(Scan(0), "abcdef");
  EXPECT_EQ(ReceiveActivityTime.load(), 0);
  clock_.AdvanceSeconds(3);
  Put(0, "xyBEGnext");  // the next frame's start, behind stray bytes
  EXPECT_EQ(Scan(0), "<none>");
  EXPECT_EQ(ReceiveActivityTime.load(), UnixTimeNow());
  // Within 5 s of the station's own transmission a frame is an answer.
  ReceiveActivityTime = 0;
  LastTransmitEnd = UnixTimeNow();
  Put(0, "ENDBEGanswer");
  EXPECT_EQ(Scan(0), "<none>");
  EXPECT_EQ(ReceiveActivityTime.load(), 0);
}

TEST_F(RingsTest, SetupStepsRunWithoutPorts) {
  std::vector<Received> log;
  OpenWindow(LinkWindow::kRemoteStationList, &log);
  PeerPingState[3] = 4;
  SetupSerialTransport(1);
  SetupSerialTransport(2);
  EXPECT_EQ(PeerPingState[3], 0);
  platform::PumpMessages();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].msg, WM_USER + 1);
  SetupSerialTransport(0);
}

}  // namespace
}  // namespace link_test
