/*
 * Drives frames from the outgoing queue through the dispatcher and checks what arrives on each
 * kind of channel. A test sets channel modes and RTU records, queues a frame with a call such as
 * SendActivation or PollRtu, then runs a queue tick to send it. The result is read where the frame
 * ended: the pseudo terminal behind a COM name, the recorded sender calls, a link window's log,
 * the destination lists or the UDP traffic log. Much of this state is global, so several tests
 * empty the queue before they send again. SelectRtuPeer is tested separately from a table of ping
 * states.
 */
#include "station/link/transmit_dispatcher.h"

#include <gtest/gtest.h>

#include "station/link/link_test_station.h"
#include "station/link/tcp_channel.h"
#include "station/link/udp_channel.h"
#include "tests/support/serial_pty.h"

namespace link_test {
namespace {

using Bytes = std::vector<uint8_t>;
using Pty = testing_support::SerialPty;

class DispatcherTest : public LinkStation {
 protected:
  void TearDown() override {
    LinkStation::TearDown();
    platform::ClearSerialDeviceOverrides();
  }
  // Call this before OpenChannelPorts, which needs the mode and COM name in place. The name is
  // copied without a length check, so it must fit comPort.
  void SerialChannel(uint32_t c, uint8_t mode, const char* com) {
    SetChannel(c, mode);
    std::strcpy(base_->channels[c].comPort, com);
  }
  // The channels SendTetraSds was called for, in order, with the lengths.
  std::vector<std::string> Tetra() { return Calls("SendTetraSds"); }
  // One tick hands the frame at the head of the queue to its channels. The join makes the serial
  // output complete before a test reads it; it does not wait for UDP send threads.
  void SendHead() {
    OutgoingTick();
    JoinSerialTransmitThreads();
  }
};

TEST_F(DispatcherTest, SerialGetsTheFullCopyAndDirectChannelsTheRelayFreeOne) {
  Pty radio("COM5");
  SerialChannel(0, kChannelNq4100Serial, "COM5");
  SetChannel(1, kChannelTetra1);
  OpenChannelPorts(-1, 0);
  ASSERT_NE(ChannelPort(0), nullptr);
  EditRecord(7, [](RtuRecord& r) {
    std::strcpy(r.relayRoute1[0], "002");
    std::strcpy(r.relayRoute1[1], "003");
  });
  ASSERT_EQ(SendActivation(5, 7, 0, 0), 1);
  SendHead();
  const std::string sent = radio.ReadAll();
  // 24 bytes of addresses, control and information, 14 for two relay addresses of 7 bytes each,
  // and 8 for BEG, END and the two CRC bytes: 46 in all.
  ASSERT_EQ(sent.size(), 24u + 14 + 8);
  EXPECT_EQ(sent.substr(0, 3), "BEG");
  EXPECT_EQ(sent.substr(sent.size() - 3), "END");
  const Bytes full = Plain(sent);
  // Address characters are stored shifted left by one, which leaves bit 0 free as the
  // end-of-address mark. The destination fills bytes 0 to 6, the source 7 to 13 and the first
  // relay 14 to 20, with its digits at 17 to 19.
  EXPECT_EQ(full[17] >> 1, '0');  // the first relay's digits: 002
  EXPECT_EQ(full[19] >> 1, '2');
  EXPECT_EQ(full[27] & 1, 1);  // the second relay ends the address
  // The CRC covers everything before its own two bytes and is stored high byte first.
  EXPECT_EQ(Crc16(full.data(), static_cast<uint32_t>(full.size() - 2)), (full[full.size() - 2] << 8) | full.back());
  EXPECT_EQ(Tetra(), std::vector<std::string>{"SendTetraSds(1, 32)"});  // 24 + 8: no relays
  EXPECT_GT(LastTransmitEndTime(), 0);
}

TEST_F(DispatcherTest, CellModemGetsTheDirectCopyAndTheDestination) {
  Pty modem("COM6");
  SerialChannel(2, kChannelCvnModem, "COM6");
  OpenChannelPorts(2, 0);
  EditRecord(7, [](RtuRecord& r) { std::strcpy(r.relayRoute1[0], "002"); });
  ASSERT_EQ(SendActivation(5, 7, 0, 0), 1);
  SendHead();
  const std::string sent = modem.ReadAll();
  // The modem frame is the usual 32 bytes, with the destination RTU number after END as two bytes,
  // low byte first: 7 then 0.
  ASSERT_EQ(sent.size(), 32u + 2);
  EXPECT_EQ(sent.substr(29, 3), "END");
  EXPECT_EQ(static_cast<uint8_t>(sent[32]), 7);
  EXPECT_EQ(static_cast<uint8_t>(sent[33]), 0);
  const Bytes direct = Plain(sent.substr(0, 32));
  // Without the relay the address ends at byte 13, so the end mark has to move there. That changes
  // the content, and the direct copy therefore needs a CRC of its own.
  EXPECT_EQ(direct[13] & 1, 1);  // the source callsign ends the address
  EXPECT_EQ(Crc16(direct.data(), 24), (direct[24] << 8) | direct[25]);
}

// Foreign traffic delays the modem only: its 100 ms first look becomes a 2000 ms wait, so 355 ms
// grows to 2255 ms. The fast controller channel takes 305 ms even with traffic just heard. Without
// FSK nothing is sent and no time passes.
TEST_F(DispatcherTest, ModemAndFastControllerChannelsCarryFramesOnlyWithFsk) {
  struct Case {
    uint8_t mode;
    uint8_t fsk;
    bool foreignTraffic;  // heard just now: the modem waits 2 s for a quiet channel
    bool sent;
    uint64_t elapsedMs;   // first look, quiet wait, front porch or pause, the 5 ms after the drain
  };
  const Case cases[] = {
      {kChannelModem, 1, false, true, 100 + 250 + 5},
      {kChannelModem, 1, true, true, 2000 + 250 + 5},
      {kChannelNq4100PSerial, 1, true, true, 300 + 5},
      {kChannelModem, 0, false, false, 0},
      {kChannelNq4100PSerial, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " fsk " << int(c.fsk) << " traffic " << c.foreignTraffic);
    Pty port("COM7");
    SerialChannel(1, c.mode, "COM7");
    base_->channels[1].fsk = c.fsk;
    base_->frontPorchMs = 250;
    OpenChannelPorts(1, 0);
    ASSERT_NE(ChannelPort(1), nullptr);
    clock_.SetUtc(1773576000);  // on a whole second: the quiet wait counts whole seconds
    ReceiveActivityTime = c.foreignTraffic ? UnixTimeNow() : 0;
    ClearOutgoingQueue();
    ASSERT_EQ(SendActivation(5, 7, 0, 0), 1);
    const uint64_t before = GetTickCount64();
    SendHead();
    EXPECT_EQ(GetTickCount64() - before, c.elapsedMs);
    const std::string sent = port.ReadAll(c.sent ? 100 : 20);
    EXPECT_EQ(sent.size(), c.sent ? 32u : 0u);
    EXPECT_EQ(ChannelPort(1)->BaudRate(), SerialModeBaud(c.mode, 1));
    EXPECT_FALSE(ChannelPort(1)->DtrRequested());  // the modem unkeyed after the frame
    // The port is closed before this round's pseudo terminal goes out of scope, because the next
    // round opens COM7 again on a new one.
    CloseChannelPorts();
  }
}

// A transmit thread may wait on its channel's keying lock (a tone on the
// channel) long after the dispatcher went on; meanwhile the settings may be
// saved. It keys and waits with the settings of its own frame.
TEST_F(DispatcherTest, WaitingTransmitThreadUsesTheSettingsOfItsFrame) {
  Pty port("COM7");
  SerialChannel(1, kChannelModem, "COM7");
  base_->channels[1].fsk = 1;
  base_->frontPorchMs = 250;
  OpenChannelPorts(1, 0);
  ASSERT_NE(ChannelPort(1), nullptr);
  ReceiveActivityTime = 0;
  ASSERT_EQ(SendActivation(5, 7, 0, 0), 1);
  uint64_t before = 0;
  {
    // Holding the keying lock stops the transmit thread before it keys. The inner block must end
    // before the join below, or the join would wait for a thread that is itself waiting for this
    // lock.
    platform::CriticalSectionLock tone(ChannelKeyingLock[1]);
    before = GetTickCount64();
    // SendHead cannot be used here, since it joins the transmit threads while the lock is still
    // held.
    OutgoingTick();  // the thread has its frame and waits for the lock
    base_->frontPorchMs = 5000;
  }
  JoinSerialTransmitThreads();
  // 355 ms shows the front porch of 250 that was set when the frame was dispatched; the later
  // value would give 5105.
  EXPECT_EQ(GetTickCount64() - before, 100u + 250 + 5);
  EXPECT_EQ(port.ReadAll(100).size(), 32u);
  CloseChannelPorts();
}

TEST_F(DispatcherTest, PollsAvoidBroadcastChannelsDuringACycle) {
  SetChannel(0, kChannelTetra1, kChannelFlagBroadcast);
  SetChannel(1, kChannelTetra2);
  // A cycle start of now puts the station inside a poll cycle, which is what keeps the poll to RTU
  // 4 off broadcast channel 0.
  PollCycleStart = UnixTimeNow();
  ASSERT_EQ(PollRtu(4, nullptr, 0), 1);
  SendHead();
  EXPECT_EQ(Tetra(), std::vector<std::string>{"SendTetraSds(1, 32)"});
  ForgetCalls();
  ClearOutgoingQueue();
  ASSERT_EQ(PollRtu(300, nullptr, 0), 1);  // a broadcast poll: only broadcast channels
  SendHead();
  EXPECT_EQ(Tetra(), std::vector<std::string>{"SendTetraSds(0, 32)"});
}

TEST_F(DispatcherTest, ChannelMaskStopsCommandsButNotActivations) {
  SetChannel(0, kChannelTetra1);
  SetChannel(1, kChannelTetra2);
  // A set bit in the mask disables the channel of that number: 0x01 shuts out channel 0, so the
  // command leaves on channel 1 only, while the activation below still uses both.
  EditRecord(4, [](RtuRecord& r) { r.channelMask = 0x01; });
  ASSERT_EQ(SendClearCounters(4), 1);
  SendHead();
  EXPECT_EQ(Tetra(), std::vector<std::string>{"SendTetraSds(1, 31)"});
  ForgetCalls();
  ClearOutgoingQueue();
  ASSERT_EQ(SendActivation(5, 4, 0, 0), 1);
  SendHead();
  EXPECT_EQ(Tetra().size(), 2u);
}

TEST_F(DispatcherTest, RtuWithEveryChannelDisabledIsDoneWithoutSending) {
  SetChannel(0, kChannelTetra1);
  EditRecord(4, [](RtuRecord& r) { r.channelMask = 0x0F; });
  ASSERT_EQ(PollRtu(4, nullptr, 0), 1);
  SendHead();
  EXPECT_TRUE(Tetra().empty());
  // With 0x0F all four channels are disabled. The entry must end as done, not failed: no channel
  // carrying a frame is different from a frame being refused.
  EXPECT_EQ(Entry(0).state, QueueEntryState::kDone);
}

TEST_F(DispatcherTest, IpLinkCarriesTheFullCopyToItsDestinations) {
  SetChannel(0, kChannelIpLink);
  std::vector<Received> log;
  OpenWindow(LinkWindow::kIpLink1, &log);
  ASSERT_EQ(SendActivation(5, 7, 0, 0), 1);
  SendHead();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].bytes.size(), 32u);
  std::vector<uint16_t> data(IpLinkDestinationList, IpLinkDestinationList + 11);
  // The RTU itself comes first, then the stations, and a zero ends the list.
  EXPECT_EQ(data, (std::vector<uint16_t>{7, 900, 902, 903, 904, 905, 906, 907, 908, 909, 0}));
  EXPECT_EQ(IpLinkAudioDestinationList[0], 0);
  log.clear();
  ClearOutgoingQueue();
  MakeSyntheticRtu(7);
  const uint8_t info[] = {16, 4, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(QueueLinkFrame(info, 8, 1, 0, 0, 0, 1, nullptr), 1);  // forwarded for another station
  SendHead();
  EXPECT_TRUE(log.empty());
}

TEST_F(DispatcherTest, LongFramesGoToTheIpLinkInPieces) {
  SetChannel(0, kChannelIpLink);
  std::vector<Received> log;
  OpenWindow(LinkWindow::kIpLink1, &log);
  OpenWindow(LinkWindow::kIpLink2, &log);
  std::vector<uint8_t> sign(900, 'x');
  sign[0] = 8;
  ASSERT_EQ(SendRtuData(7, sign.data(), 900, 0, nullptr), 1);
  SendHead();
  ASSERT_EQ(log.size(), 4u);  // two pieces to each link
  // The frame is 924 bytes: 900 of information, 16 of addresses and control, and 8 of markers and
  // CRC. It is cut at 500, leaving 424. Both windows share one log, so this order also shows that
  // one link gets both its pieces before the other link gets any.
  EXPECT_EQ(log[0].bytes.size(), 500u);
  EXPECT_EQ(log[1].bytes.size(), 424u);
}

TEST_F(DispatcherTest, ZoneMembersReachTheirPeers) {
  SetChannel(0, kChannelNq4100IpRouted);
  std::vector<Received> log;
  OpenWindow(LinkWindow::kIpLink1, &log);
  base_->remoteStations[0].stationNumber = 903;
  SetZone(1, {4, 6, 8});
  EditRecord(4, [](RtuRecord& r) { std::strcpy(r.unitType, "Orvalent-NX"); });
  EditRecord(6, [](RtuRecord& r) {
    r.firstPeer = 950;
    r.secondPeer = 951;
  });
  EditRecord(8, [](RtuRecord& r) { r.secondPeer = 952; });  // first is not a station: the second
  char16_t outOfService[] = u"1";
  AccessRtuConfigIni(1, 8, u"CommunicationMode", outOfService, sizeof outOfService);
  ASSERT_EQ(SendActivation(5, 301, 0, 0), 1);
  SendHead();
  std::vector<uint16_t> data;
  for (uint16_t n : IpLinkDestinationList) {
    if (n == 0) break;
    data.push_back(n);
  }
  // RTU 4 is listed by its own number because of its unit type, and RTU 6 by its first peer. RTU 8
  // is out of service, so its peer 952 is absent. So is 903, the number given to a remote station
  // above.
  EXPECT_EQ(data, (std::vector<uint16_t>{4, 950, 900, 902, 904, 905, 906, 907, 908, 909}));
}

TEST_F(DispatcherTest, RtuFiveHundredTwelveIsAZoneMemberOfAFullStation) {
  // A fatal assertion inside a helper returns only from that helper; this macro ends the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(FillStation(512));
  SetChannel(0, kChannelIpLink);
  OpenWindow(LinkWindow::kIpLink1, nullptr);
  SetZone(1, {5, 512, 6});
  // Reads the zone members from the front of the destination list, stopping at the closing zero or
  // at the first station number, 900 or above.
  const auto members = [] {
    std::vector<uint16_t> out;
    for (uint16_t n : IpLinkDestinationList) {
      if (n == 0 || n >= 900) break;
      out.push_back(n);
    }
    return out;
  };

  ASSERT_EQ(SendActivation(5, 301, 0, 0), 1);
  SendHead();
  EXPECT_EQ(members(), (std::vector<uint16_t>{5, 512, 6}));
  // Activation 5 is recorded as code 4, and for each member rather than for the zone address 301.
  for (uint32_t rtu : {5u, 512u, 6u}) EXPECT_EQ(LastActivatedCode(rtu), 4) << rtu;

  // A PA arm to the zone's group number records the members from the zone.
  ClearOutgoingQueue();
  MakeSyntheticRtu(301);
  const uint8_t pa[] = {4};
  ASSERT_EQ(QueueLinkFrame(pa, 1, 1, 0, 301, 0, 0, nullptr), 1);
  SendHead();
  EXPECT_EQ(members(), (std::vector<uint16_t>{5, 512, 6}));
  for (uint32_t rtu : {5u, 512u, 6u}) EXPECT_EQ(LastActivatedCode(rtu), 245) << rtu;
}

TEST_F(DispatcherTest, SatelliteMessageCarriesNumbersAndInformation) {
  SetChannel(3, kChannelSkyWaveIdp);
  EditRecord(7, [](RtuRecord& r) { std::strcpy(r.satelliteTerminalId, "T-0007"); });
  SetIni("skywave", "group", "G-ALL");
  StartTimers();
  ASSERT_EQ(SendActivation(5, 7, 0, 1), 1);
  SendHead();
  ASSERT_EQ(SendActivation(5, 300, 0, 0), 1);
  Run(2000);
  JoinSerialTransmitThreads();
  // Each message is 12 bytes: the 8 information bytes of the activation and 4 more. A single RTU
  // is reached by its terminal id, a group by the id from the ini file.
  EXPECT_EQ(Calls("SubmitSatelliteMessage"),
            (std::vector<std::string>{"SubmitSatelliteMessage(T-0007, 12)", "SubmitSatelliteMessage(G-ALL, 12)"}));
}

TEST_F(DispatcherTest, UdpGroupFrameGoesToTheBroadcastAddressOrToEachRtuInService) {
  LogFolder = logs_.path();
  InitUdpChannel(1);
  SetChannel(1, kChannelUdp);
  SetChannel(2, kChannelUdp);
  // The ini key counts from one, so broadcast_ip2 belongs to channel 1. Channel 2 would need
  // broadcast_ip3, and without it the frame goes to the RTUs one by one.
  SetIni("system", "broadcast_ip2", "127.0.0.1:9");  // channel 1 has a broadcast address, channel 2 none
  for (const auto& [rtu, mode] : {std::pair<uint32_t, const char16_t*>{3, u"1"}, {4, u"2"}}) {
    char16_t value[4];
    std::char_traits<char16_t>::copy(value, mode, 2);
    AccessRtuConfigIni(1, rtu, u"CommunicationMode", value, sizeof value);
  }
  ASSERT_EQ(SendActivation(5, 300, 0, 0), 1);
  SendHead();
  // SendHead waits for serial threads only, so UDP senders may still be writing. The log is
  // complete only after this call has joined them.
  InitUdpChannel(0);  // joins the senders
  std::string log;
  platform::ReadWholeFile(TrafficLogPath("udp_"), log);
  const auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  // Neither channel is open: the one broadcast finds no socket, and the RTUs
  // without addresses fail one by one (out of service and one way skipped).
  EXPECT_EQ(count("Send Datagram error #9"), 1u);
  EXPECT_EQ(count("Invalid IP:Port"), kRtus - 2);
  LogFolder.clear();
}

TEST(SelectRtuPeerTest, PrefersALivePeer) {
  struct Case {
    int32_t first, second;
    uint8_t firstState, secondState;
    int32_t result;
  };
  // The peer with the higher ping state wins and a tie goes to the first, even when both are at 1.
  // A lone second peer at state 1 is not taken and gives -1, while at state 3 it is.
  const Case cases[] = {
      {950, 951, 4, 4, 0}, {950, 951, 2, 4, 1}, {950, 951, 1, 2, 1}, {950, 951, 3, 1, 0},
      {950, 951, 1, 1, 0}, {0, 951, 0, 1, -1},  {0, 951, 0, 3, 1},  {0, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    std::memset(PeerPingState, 0, sizeof PeerPingState);
    RtuRecord rec{};
    rec.firstPeer = c.first;
    rec.secondPeer = c.second;
    // Ping states are indexed by station number less 900, so 951 uses slot 51. The check keeps a
    // peer of 0, meaning none, from indexing before the array.
    if (c.first >= 900) PeerPingState[c.first - 900] = c.firstState;
    if (c.second >= 900) PeerPingState[c.second - 900] = c.secondState;
    EXPECT_EQ(SelectRtuPeer(rec), c.result) << c.first << " " << c.second << " " << int(c.firstState) << " "
                                            << int(c.secondState);
  }
  // The table is global, so it is cleared again for the tests that run afterwards.
  std::memset(PeerPingState, 0, sizeof PeerPingState);
}

}  // namespace
}  // namespace link_test
