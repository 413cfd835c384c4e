/*
 * Checks the relay at two levels: PagerLines and IsUsablePagerAddress directly, then whole
 * exchanges against a PagingGatewayPeer. The exchanges run on the relay's worker, so the tests
 * wait for the peer or for WaitForPagerRelayIdle before they look at results. A failure reaches
 * the system log only when the UI thread handles its message, which is why Run comes before the
 * log is compared.
 */
#include "station/link/paging_relay.h"

#include <gtest/gtest.h>

#include "station/link/link_test_station.h"
#include "tests/support/paging_gateway_peer.h"

namespace link_test {
namespace {

using testing_support::PagingGatewayPeer;
using Lines = std::vector<std::string>;

class PagingRelayTest : public LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
    ProtectStoredSecrets();  // the master key file the password is sealed under
  }
  void TearDown() override {
    // Joins the worker before the station it reports to is taken down. The time-out is a global,
    // so it is put back for the tests that follow.
    StopPagerRelay();
    SetPagerReplyTimeoutForTests(0);
    LinkStation::TearDown();
  }
  void PointAt(const std::string& address, uint16_t port, const char* password = "s3cret-pager") {
    platform::CopyToField(base_->pagerServer, sizeof base_->pagerServer, address);
    base_->pagerPort = port;
    // Stored the way the settings keep it, so the relay has to recover the plain text through
    // ReadSettingsSecret.
    ASSERT_TRUE(StoreSettingsSecret(*base_, SettingsSecret::kPagerPassword, password));
  }
  std::vector<std::string> LogTexts() { return SystemLogTexts("POCSAG"); }
};

TEST(PagerLines, SiteFunctionAndDynamicGroupLinesByTheirRules) {
  // The "sr" rows depend on this base: 11 and 299 lie below it and gain 1, while 302 lies above
  // and is sent unchanged.
  GroupAddressBase = 300;
  RtuBitMap map{};
  RtuBitMapSet(map, 1);
  // RTU 33 is the first of the second group of 32, so its bit shows as the leading 8 of the second
  // eight digits.
  RtuBitMapSet(map, 33);
  struct Case {
    const char* what;
    int32_t destinationLessOne;
    uint8_t function;
    const RtuBitMap* map;
    Lines lines;
  };
  // Functions 60 and 251 lie in the range without a code and expect no lines at all. In the map
  // row the destination 998 leaves no trace, because a bit map replaces both the "sr" and the "fn"
  // line.
  const Case cases[] = {
      {"function 5 on RTU 12", 11, 5, nullptr, {"sr 012\r\n", "fn 05\r\n"}},
      {"Cancel to the all-call", 299, 253, nullptr, {"sr 300\r\n", "fn 99\r\n"}},
      {"zone 303", 302, 1, nullptr, {"sr 302\r\n", "fn 01\r\n"}},
      {"252", 11, 252, nullptr, {"sr 012\r\n", "fn 96\r\n"}},
      {"Master Reset", 11, 254, nullptr, {"sr 012\r\n", "fn 97\r\n"}},
      {"Quiet Test", 11, 255, nullptr, {"sr 012\r\n", "fn 98\r\n"}},
      {"function 60", 11, 60, nullptr, {}},
      {"function 251", 11, 251, nullptr, {}},
      {"a map of RTUs 1 and 33", 998, 5, &map,
       {"dyn 8000000080000000000000000000000000000000000000000000000000000000" "05\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PagerLines(c.destinationLessOne, c.function, c.map), c.lines);
  }
}

TEST(PagerAddress, UsableWhenItBeginsWithALetterOrDigitAndIsLongerThanThree) {
  EXPECT_TRUE(IsUsablePagerAddress("10.0.0.1"));
  EXPECT_TRUE(IsUsablePagerAddress("page"));
  EXPECT_FALSE(IsUsablePagerAddress("abc"));
  EXPECT_FALSE(IsUsablePagerAddress(" host"));
  EXPECT_FALSE(IsUsablePagerAddress(""));
}

TEST_F(PagingRelayTest, AnActivationIsPagedLineByLineWithTheSealedPassword) {
  PagingGatewayPeer gateway;
  PointAt(PagingGatewayPeer::kAddress, gateway.Port());
  // The password is 12 characters long, so this compares exactly as many bytes of the stored field
  // with the plain text.
  ASSERT_NE(std::string(base_->pagerPassword, 12), "s3cret-pager");  // stored sealed
  RelayActivationToPager(11, 5, nullptr);
  RtuBitMap map{};
  RtuBitMapSet(map, 1);
  // Queued without waiting for the first, so the order of the sessions below also checks that
  // exchanges keep the order of the calls.
  RelayActivationToPager(998, 5, &map);
  ASSERT_TRUE(gateway.WaitForSessions(2));
  WaitForPagerRelayIdle();
  EXPECT_EQ(gateway.Sessions()[0], (Lines{"sr 012", "fn 05", "pass s3cret-pager", "quit"}));
  EXPECT_EQ(gateway.Sessions()[1],
            (Lines{"dyn 800000000000000000000000000000000000000000000000000000000000000005", "pass s3cret-pager",
                   "quit"}));
  // Gives a failure message that might be waiting the time to reach the log; without it the empty
  // log would prove nothing.
  Run(100);
  EXPECT_TRUE(LogTexts().empty());
  EXPECT_EQ(ErrorLog().find("s3cret"), std::string::npos);
}

TEST_F(PagingRelayTest, NothingIsSentForAShortAddressOrAFunctionNotRelayed) {
  PagingGatewayPeer gateway;
  // Begins with a digit, so only its length of three refuses it. The second call has a usable
  // address and is refused for its function instead.
  PointAt("127", gateway.Port());
  RelayActivationToPager(11, 5, nullptr);
  PointAt(PagingGatewayPeer::kAddress, gateway.Port());
  RelayActivationToPager(11, 60, nullptr);
  WaitForPagerRelayIdle();
  EXPECT_EQ(gateway.Accepted(), 0u);
}

TEST_F(PagingRelayTest, ARefusedConnectionIsLoggedOnTheUiThreadWithoutThePassword) {
  PagingGatewayPeer gateway(PagingGatewayPeer::Mode::kRefuse);
  PointAt(PagingGatewayPeer::kAddress, gateway.Port());
  RelayActivationToPager(11, 5, nullptr);
  WaitForPagerRelayIdle();
  EXPECT_TRUE(LogTexts().empty());  // not before the UI thread takes it
  Run(25);
  // The log line joins the text of the gateway from u_strings and the socket error; 10061 is the
  // Winsock number of a refused connection.
  EXPECT_EQ(LogTexts(), Lines{"POCSAG SNPP Server CONNECT error #10061"});
  EXPECT_EQ(ErrorLog().find("s3cret"), std::string::npos);
}

TEST_F(PagingRelayTest, ADottedAddressThatDoesNotParseIsLoggedAsAFailedConnect) {
  // Begins with a digit and so is parsed, not looked up; 999 is no valid octet. It fails before a
  // socket is made, so no peer is needed and the port does not matter.
  PointAt("999.0.9.1", 2000);
  RelayActivationToPager(11, 5, nullptr);
  WaitForPagerRelayIdle();
  Run(25);
  EXPECT_EQ(LogTexts(), Lines{"POCSAG SNPP Server CONNECT error #10022"});
}

TEST_F(PagingRelayTest, TheLinkTicksRunWhileTheGatewayStalls) {
  SetPagerReplyTimeoutForTests(1);
  PagingGatewayPeer gateway(PagingGatewayPeer::Mode::kStall);
  PointAt(PagingGatewayPeer::kAddress, gateway.Port());
  StartTimers();
  ASSERT_EQ(SendActivation(5, 12, 0, 0), 1);  // relays to the gateway as well
  ASSERT_TRUE(gateway.WaitForAccepted(1));
  // Much shorter than the time-out of 1 s, so the exchange is still stalled when the sent ticks
  // are counted.
  Run(100);  // the sequencer sends the frame while the gateway says nothing
  EXPECT_EQ(SentTicks().size(), 1u);
  WaitForPagerRelayIdle();
  Run(25);
  // The socket classes' text of a wait that ran out: no error number.
  EXPECT_EQ(LogTexts(), Lines{"POCSAG SNPP Server Receive error"});
}

TEST_F(PagingRelayTest, ShutdownEndsAStalledExchangeAtOnce) {
  PagingGatewayPeer gateway(PagingGatewayPeer::Mode::kStall);
  PointAt(PagingGatewayPeer::kAddress, gateway.Port());
  RelayActivationToPager(11, 5, nullptr);
  // Makes sure that the worker is inside the exchange; otherwise the stop might only drop it from
  // the queue and the shut socket would go untested.
  ASSERT_TRUE(gateway.WaitForAccepted(1));
  StopPagerRelay();  // with the 10 s time-out: returns once the socket is shut
  Run(25);
  EXPECT_TRUE(LogTexts().empty());
}

}  // namespace
}  // namespace link_test
