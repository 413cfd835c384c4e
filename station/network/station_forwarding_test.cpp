// RTU frames heard on a radio channel, passed on to the other stations over
// the IP server link when [system] forward_incoming is on.
#include <gtest/gtest.h>

#include "station/link/station_frames.h"
#include "station/network/ip_link_test_station.h"

namespace ip_link_test {
namespace {

using testing_support::IpLinkMessageDestinations;
using testing_support::IpLinkMessageValue;
using testing_support::TextBytes;

TEST_F(IpLinkServerTest, AHeardReplyReachesEveryOtherStationInPiecesOf500Bytes) {
  SetChannel(0, kChannelSerial);  // a radio channel, fed by hand
  SetChannel(1, kChannelIpLink);
  SetIni("system", kForwardIncomingKey, "1");
  Register();
  const std::string frame = RtuFrame(5, 901, std::vector<uint8_t>(700, 0x44));  // 724 bytes with the markers
  Receive(0, frame);
  ServeChannel(0);
  const auto isData = [](const Bytes& f) { return IpLinkMessageValue(f, "~C") == TextBytes("D"); };
  ASSERT_TRUE(server_->WaitForFrames(2, isData));
  std::vector<uint16_t> stations;
  for (uint16_t n = 900; n <= 998; ++n) {
    if (n != 901) stations.push_back(n);
  }
  std::string carried;
  std::vector<size_t> pieces;
  for (const Bytes& f : server_->Frames()) {
    if (!isData(f)) continue;
    EXPECT_EQ(IpLinkMessageDestinations(f), stations);
    const std::optional<Bytes> p = IpLinkMessageValue(f, "P");
    ASSERT_TRUE(p.has_value());
    pieces.push_back(p->size());
    carried.append(p->begin(), p->end());
  }
  EXPECT_EQ(pieces, (std::vector<size_t>{500, 224}));
  EXPECT_EQ(carried, frame);  // enciphered again with the station's key
}

}  // namespace
}  // namespace ip_link_test
