// The IP link over each IpServerKind, with the kind's real client library
// against the message-server fixture: the own message server over TCP (0) and
// over UDP (2), and the mass-notification server's older library (1), whose
// frames stay scrambled until the server switches scrambling off.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "station/link/receive_rings.h"
#include "station/network/ip_link.h"
#include "station/network/ip_link_test_station.h"
#include "tests/support/message_server_fixture.h"

namespace {

using namespace ip_link_test;
using testing_support::UnscrambledPayload;

TEST_F(IpLinkServerTest, EachKindRegistersGoesOnlineSendsAndGoesOfflineOnADrop) {
  struct Case {
    uint8_t kind;
    const char* what;
    bool datagrams;
    bool scrambled;
    const char16_t* online;  // the system-log lines of events 88 and 87
    const char16_t* offline;
  };
  const Case cases[] = {
      {0, "VarnettIP over TCP", false, false, u"VarnettIP Server1 Online", u"VarnettIP Server1 Offline"},
      {2, "VarnettIP over UDP", true, false, u"VarnettIP Server1 Online", u"VarnettIP Server1 Offline"},
      {1, "FRClientAPI", false, true, u"Plexnote Online", u"Plexnote Offline"},
  };
  // The registration: device type "SE2" and the station's number (901) as the unit identifier.
  const Bytes registration =
      IpLinkMessageBytes({{"~C", TextBytes("REG")}, {"DEV", TextBytes("SE2")}, {"ID", Le({0x85, 0x03, 0x00, 0x00})}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Serve(c.kind));
    const auto plain = [&c](const Bytes& frame) { return c.scrambled ? UnscrambledPayload(frame) : frame; };
    Register();
    ASSERT_TRUE(server_->WaitForFrames(1, [&](const Bytes& f) { return plain(f) == registration; }));
    // The older library unscrambles until the server says otherwise; the
    // switch precedes the answer on the connection.
    if (c.scrambled) {
      ASSERT_TRUE(server_->SendFrame(Bytes{0x03}));
    }

    NewLogLines();
    Answer(IpLinkMessageBytes({{"~C", TextBytes("~RSP")}, {"E", Le({0, 0, 0, 0})}}));
    ASSERT_TRUE(PumpUntil([] { return IpLinks[0].state == static_cast<uint32_t>(kIpLinkOnline); }));
    EXPECT_EQ(IpLinks[0].registrationCountdown, 0);
    EXPECT_EQ(Pane(), u"Server1 Online");
    EXPECT_EQ(icon_, kIconIpServersUp);
    EXPECT_EQ(NewLogLines(), std::vector<std::u16string>{c.online});

    // A 'D' message to RTUs 12 and 13 leaves as one frame of 42 bytes.
    std::memset(IpLinkDestinationList, 0, sizeof IpLinkDestinationList);
    AddIpDataDestination(12);
    AddIpDataDestination(13);
    const uint8_t payload[5] = {'p', 'o', 'l', 'l', '!'};
    SendMessage(IpLinks[0].window, kIpLinkSendData, reinterpret_cast<WPARAM>(payload), 5);
    const Bytes expected = IpLinkMessageBytes(
        {{"I", Le({12, 0, 13, 0})}, {"~C", TextBytes("D")}, {"P", Bytes(payload, payload + 5)}});
    ASSERT_TRUE(server_->WaitForFrames(1, [&](const Bytes& f) { return f == expected; }));

    // RTU bytes from the server reach the IP channel.
    SetChannel(0, kChannelIpLink);
    ResetReceiveRings();
    Answer(Message("D", TextBytes("reply")));
    ASSERT_TRUE(PumpUntil([] { return Received(0) == "reply"; }));
    const auto& lines = IpLinkTrafficLines(0);
    EXPECT_EQ(std::vector<std::u16string>(lines.end() - 2, lines.end()),
              (std::vector<std::u16string>{u"'D' Sent: 42 Bytes", u"'D' Received: 29 Bytes"}));

    // The server goes away: over UDP the client learns it only from a datagram
    // the server's host refuses, so the link sends until it has.
    server_->DropConnection();
    ASSERT_TRUE(PumpUntil([&] {
      if (IpLinks[0].window == nullptr) return true;
      if (c.datagrams) SendMessage(IpLinks[0].window, kIpLinkSendData, reinterpret_cast<WPARAM>(payload), 5);
      return false;
    }));
    EXPECT_EQ(IpLinks[0].state, static_cast<uint32_t>(kIpLinkOffline));
    EXPECT_EQ(Pane(), u"Server1 Offline");
    EXPECT_EQ(icon_, kIconIpServersFault);
    EXPECT_EQ(NewLogLines(), std::vector<std::u16string>{c.offline});
    EXPECT_EQ(ServerRotationIndex, 1);
  }
}

}  // namespace
