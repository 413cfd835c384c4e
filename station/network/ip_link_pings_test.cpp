// The XML console's peer pings over the IP links, end to end: the console's
// timer sends "<xml><ping/></xml>" through the open link window to the peer
// station's number, the message server carries the peer's answer back as
// data, and the receive tick's parser brings the peer up; silent, it goes
// down at the third missed ping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/link/xml_console.h"
#include "station/network/ip_link_test_station.h"

namespace ip_link_test {
namespace {

using testing_support::IpLinkMessageDestinations;
using testing_support::IpLinkMessageValue;

class IpLinkPingsTest : public IpLinkServerTest {
 protected:
  void TearDown() override {
    KillTimer(mainWindow_, kXmlConsoleTimerId);
    ResetXmlConsolePings();
    ResetXmlConsoleParsers();
    IpLinkServerTest::TearDown();
  }
  std::vector<std::string> EventSources(uint8_t event) {
    std::vector<std::string> sources;
    for (const LoggedRecord& l : SystemLogRecords()) {
      if (l.event == event) sources.push_back(l.source);
    }
    return sources;
  }
};

TEST_F(IpLinkPingsTest, APeerOfModes14And15IsPingedThroughTheMessageServerAndFollowsItsAnswers) {
  struct Case {
    const char* what;
    uint8_t mode;
  };
  const Case cases[] = {
      {"mode 14: the channel's peer station", kChannelNq4100Ip},
      {"mode 15: the remote-station list", kChannelNq4100IpRouted},
  };
  const std::string ping = kXmlPing;
  const auto isPing = [&](const Bytes& f) {
    return IpLinkMessageValue(f, "~C") == TextBytes("D") && IpLinkMessageValue(f, "P") == TextBytes(ping);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetXmlConsolePings();
    ResetXmlConsoleParsers();
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
    SetChannel(0, c.mode);
    base_->nqPeer[0] = 5;  // station 905 (mode 14)
    base_->remoteStations[0].stationNumber = 905;  // mode 15
    base_->remoteStations[1].stationNumber = 0;
    Register();
    StartTimers(true);
    const size_t before = server_->CountFrames(isPing);
    SetTimer(mainWindow_, kXmlConsoleTimerId, kXmlConsoleFirstMs, XmlConsoleTimerProc);
    Run(kXmlConsoleFirstMs);
    ASSERT_TRUE(server_->WaitForFrames(before + 1, isPing));
    Bytes sent;
    for (const Bytes& f : server_->Frames()) {
      if (isPing(f)) sent = f;
    }
    EXPECT_EQ(IpLinkMessageDestinations(sent), std::vector<uint16_t>{905});
    EXPECT_EQ(PeerPingSent[5], 1);

    // The peer answers through the server: the data reaches the channel's ring and the parser.
    const std::string answer = "<xml><ping1_905/></xml>";
    const uint32_t written = ReceiveRings[0].writeIndex.load();
    Answer(IpLinkMessageBytes({{"~C", TextBytes("D")}, {"P", TextBytes(answer)}}));
    ASSERT_TRUE(PumpUntil([&] { return ReceiveRings[0].writeIndex.load() == written + answer.size(); }));
    Run(1000);  // the receive ticks hand the bytes to the parser
    EXPECT_EQ(PeerPingState[5], 4);
    EXPECT_EQ(PeerPingSent[5], 0);
    EXPECT_EQ(EventSources(90), std::vector<std::string>{"905"});

    // Silent from now on: the next ping goes out, then 3, 2 and down (event 89) at the third miss.
    for (const uint8_t state : {4, 3, 2, 1}) {
      Run(kXmlConsolePeriodMs);
      EXPECT_EQ(PeerPingState[5], state);
    }
    EXPECT_EQ(EventSources(89), std::vector<std::string>{"905"});
    KillTimer(mainWindow_, kXmlConsoleTimerId);
    CloseIpLinks();
    Serve(0);
  }
}

}  // namespace
}  // namespace ip_link_test
