/*
 * Drives the TCP channel over loopback sockets. A test either plays the peer that connects to a
 * channel's listener, or lets an RTU simulator play the unit the station connects to, and then
 * reads the outcome from the channel's ring and the "tcp_" traffic log. The station works on
 * threads of its own, so results are awaited with Eventually; a test that must show that nothing
 * was sent first stops the module, which joins the send threads. The last tests take the address
 * parsing, the log writer and the frame reader by themselves, without a station.
 */
#include "station/link/tcp_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/ini.h"
#include "platform/ui_services.h"
#include "station/core/channel_settings.h"
#include "station/core/stored_secrets.h"
#include "station/link/ip_channel_test_fixture.h"
#include "station/core/rtu_ini.h"
#include "tests/support/fake_clock.h"

namespace {

using testing_support::BuildSimFrame;
using testing_support::Eventually;
using testing_support::RtuSimulator;
using testing_support::SimBytes;

const testing_support::SimLinkSettings kLink = IpChannelTest::LegacyLink(11, 0x1234);

// The first byte is the frame's kind. Kind 12 makes the simulator answer with kind 13; tests that
// only need some frame to travel pass 14.
SimBytes Poll(uint8_t kind = 12) { return {kind, 0x05, 0x14, 0x43, 0x02, 0x00, 0x09, 0x25}; }

// A station with RTUs 1..16 and the TCP channel module started.
class TcpChannelTest : public IpChannelTest {
 protected:
  void SetUp() override {
    SetUpStation(16);
    InitTcpChannel(1);
  }
  void TearDown() override {
    // Joins the send threads before TearDownStation takes away the station they work on.
    InitTcpChannel(0);
    TearDownStation();
  }

  void SetIniAddress(uint32_t number, uint32_t channel, const std::string& address) {
    // The channel counts from 0 but the key from 1, so channel 2 reads and writes "IPAddress3".
    const std::u16string key = u"IPAddress" + platform::Cp1252ToU16(std::to_string(channel + 1));
    std::u16string value = platform::Cp1252ToU16(address);
    AccessRtuIni(1, number, key.c_str(), value.data(), static_cast<uint32_t>((value.size() + 1) * 2));
  }
  // Opens the channel's listener on a free port; returns the port.
  uint16_t OpenListener(int32_t channel) {
    const uint16_t port = testing_support::FreeLoopbackPort(SOCK_STREAM);
    ActiveSettings->channelPort[channel] = port;
    OpenTcpChannel(nullptr, channel);
    // An EXPECT, because the ASSERT macros only compile in functions that return void. After a
    // failed open the test goes on and fails again at its first connection.
    EXPECT_EQ(TcpChannelListenPort(channel), port);
    return port;
  }
  // Returns a connected socket that the caller must close, or -1 when nothing listens on the port.
  static int Connect(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = testing_support::LoopbackAddress(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd);
      return -1;
    }
    // Bounds each read of the test: if the station never closes, recv fails after 10 seconds and
    // ClosedByStation gives false, so the test fails instead of hanging.
    const timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
  }
  // True when the station has closed the connection (its read sees the end).
  static bool ClosedByStation(int fd) {
    char byte;
    // Takes one byte at most. A byte from the station, or a timeout, counts as "not closed", so
    // this only fits connections on which the station sends nothing.
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);  // a reset when unread bytes were left
  }
  static std::string Log() { return TrafficLog("tcp_"); }
  static bool LogHas(const std::string& text) { return Log().find(text) != std::string::npos; }
  // Queues the frame for the RTU with this index on the channel.
  static void Send(const SimBytes& frame, uint32_t rtuIndex, uint8_t channel) {
    // The index is the RTU number less one: RTU 7 has index 6.
    QueueTcpFrameSend(frame.data(), static_cast<uint32_t>(frame.size()), rtuIndex, channel);
  }
};

TEST_F(TcpChannelTest, PortZeroGetsNoListener) {
  // For bind, port 0 would mean "any free port"; as a channel setting it means that the channel
  // does not listen.
  ActiveSettings->channelPort[1] = 0;
  OpenTcpChannel(nullptr, 1);
  EXPECT_EQ(TcpChannelListenPort(1), 0);
}

TEST_F(TcpChannelTest, IncomingFrameLandsInTheRingAndTheConnectionIsClosed) {
  const uint16_t port = OpenListener(1);
  // BuildSimFrame takes the destination before the source: this is RTU 5 writing to station 901.
  const SimBytes frame = BuildSimFrame(kLink, 901, 5, testing_support::BuildStatusReply(14, {}, 1773576000));
  int fd = Connect(port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(testing_support::SendAll(fd, frame.data(), frame.size()));
  // The test has not closed its own end yet, so the end seen here can only come from the station.
  EXPECT_TRUE(ClosedByStation(fd));
  ::close(fd);
  const std::string expected(frame.begin(), frame.end());
  ASSERT_TRUE(Eventually([&] { return LogHas(expected); }));
  // Read without waiting, so the ring must be filled no later than the log entry is written. The
  // bytes are stored as they came, markers included.
  EXPECT_EQ(Ring(1), expected);
  EXPECT_TRUE(LogHas("[RX "));
}

TEST_F(TcpChannelTest, OnlyTheFirstFrameOfAConnectionIsTaken) {
  const uint16_t port = OpenListener(0);
  const SimBytes first = BuildSimFrame(kLink, 901, 5, Poll(14));
  SimBytes both = first;
  const SimBytes second = BuildSimFrame(kLink, 901, 6, Poll(14));
  both.insert(both.end(), second.begin(), second.end());
  int fd = Connect(port);
  // One send for both frames, so that the second can already be in the station's buffer when the
  // first is complete; it must still be dropped.
  ASSERT_TRUE(testing_support::SendAll(fd, both.data(), both.size()));
  EXPECT_TRUE(ClosedByStation(fd));
  ::close(fd);
  ASSERT_TRUE(Eventually([&] { return !Ring(0).empty(); }));
  ASSERT_TRUE(Eventually([&] { return LogHas("[RX "); }));
  EXPECT_EQ(Ring(0), std::string(first.begin(), first.end()));
}

TEST_F(TcpChannelTest, BadStreamsAreErrorsAndLeaveTheRingEmpty) {
  // closeAfter ends the sending side of the peer. The two long streams must be given up while the
  // peer is still open; the short one has only 43 bytes and is ended by the end of the stream.
  struct Case {
    const char* name;
    std::string bytes;
    bool closeAfter;
  };
  const Case cases[] = {
      {"1,200 bytes without END", "BEG" + std::string(1197, 'x'), false},
      {"closed before END", "BEG" + std::string(40, 'y'), true},
      {"garbage", std::string(5000, '\x7f'), false},
  };
  const uint16_t port = OpenListener(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log grows over all the cases, so each case counts from here and must add exactly one
    // error.
    const size_t errors = Count(Log(), "[ERROR ");
    int fd = Connect(port);
    testing_support::SendAll(fd, c.bytes.data(), c.bytes.size());
    // Only the sending side is shut. The socket stays readable, which the check for the station's
    // close needs.
    if (c.closeAfter) ::shutdown(fd, SHUT_WR);
    EXPECT_TRUE(ClosedByStation(fd));
    ::close(fd);
    ASSERT_TRUE(Eventually([&] { return Count(Log(), "[ERROR ") == errors + 1; }));
    EXPECT_TRUE(LogHas("ReadFX25 error"));
    EXPECT_EQ(Ring(2), "");
  }
}

TEST_F(TcpChannelTest, ConnectionsBeyondTheLimitAreRefusedAndLogged) {
  ASSERT_TRUE(platform::WriteIniString(kIpChannelSection, kMaxTcpConnectionsKey, "2", MainIniPath()));
  const uint16_t port = OpenListener(0);
  int a = Connect(port);
  int b = Connect(port);
  int c = Connect(port);
  // A refused peer still connects, because the kernel completes the handshake before the station
  // sees the connection. The refusal shows as a close right after it.
  ASSERT_GE(c, 0);
  EXPECT_TRUE(ClosedByStation(c));  // refused: the two idle connections hold both places
  ASSERT_TRUE(Eventually([&] { return LogHas("refused: 2 connections open"); }));
  const SimBytes frame = BuildSimFrame(kLink, 901, 3, Poll(14));
  ASSERT_TRUE(testing_support::SendAll(a, frame.data(), frame.size()));
  EXPECT_TRUE(ClosedByStation(a));
  ASSERT_TRUE(Eventually([&] { return Ring(0) == std::string(frame.begin(), frame.end()); }));
  // With a place free again, a new connection is served.
  const SimBytes next = BuildSimFrame(kLink, 901, 4, Poll(14));
  // The place of the first connection may come free a moment after its close is seen, so an
  // attempt can still be refused. Such an attempt adds nothing to the ring and is repeated.
  // Nothing takes bytes out of the ring here, so it ends up holding both frames.
  ASSERT_TRUE(Eventually([&] {
    int d = Connect(port);
    testing_support::SendAll(d, next.data(), next.size());
    ClosedByStation(d);
    ::close(d);
    return Ring(0).size() == frame.size() + next.size();
  }));
  for (int fd : {a, b, c}) ::close(fd);
}

// A peer that trickles a byte every few seconds never lets a receive time
// out; the deadline of its connection ends it, so that trickling peers do not
// hold the channel's places for hours.
TEST_F(TcpChannelTest, TricklingPeersAreCutAtTheDeadlineAndAWholeFrameGetsIn) {
  testing_support::FakeClock clock;  // the deadline runs on the station's clock
  ASSERT_TRUE(platform::WriteIniString(kIpChannelSection, kMaxTcpConnectionsKey, "2", MainIniPath()));
  const uint16_t port = OpenListener(0);
  const int tricklers[2] = {Connect(port), Connect(port)};
  ASSERT_GE(tricklers[0], 0);
  ASSERT_GE(tricklers[1], 0);
  int early = Connect(port);
  EXPECT_TRUE(ClosedByStation(early));  // both places are taken
  ::close(early);
  ASSERT_TRUE(Eventually([&] { return LogHas("refused: 2 connections open"); }));

  constexpr uint32_t kStepSeconds = 5;
  // With the 20-second deadline that the log entry names, bytes go out at 0, 5, 10 and 15 s, and
  // the clock stands at 20 s after the last round. The first byte is the "B" of a start marker, so
  // the stream looks like a frame that is slowly coming in.
  for (uint32_t second = 0; second < kTcpConnectionDeadlineSeconds; second += kStepSeconds) {
    for (int fd : tricklers) ASSERT_TRUE(testing_support::SendAll(fd, second == 0 ? "B" : "x", 1));
    clock.AdvanceSeconds(kStepSeconds);
  }
  // The fake clock moves without real time passing, so one more byte gives the waiting read a
  // reason to return and look at the clock.
  for (int fd : tricklers) {
    testing_support::SendAll(fd, "x", 1);  // the deadline has passed: this byte is the last one read
    EXPECT_TRUE(ClosedByStation(fd));
    ::close(fd);
  }
  // Exactly one entry for each trickler; the refused connection has been logged with another text.
  ASSERT_TRUE(Eventually([&] { return Count(Log(), "no whole frame within 20 s") == 2; }));

  // One deadline after the tricklers came, their places are free: a whole frame is taken.
  const SimBytes frame = BuildSimFrame(kLink, 901, 3, Poll(14));
  // Repeated because the places can come free slightly after the closes are seen. Comparing the
  // whole ring also shows that none of the trickled bytes got into it.
  ASSERT_TRUE(Eventually([&] {
    int fd = Connect(port);
    testing_support::SendAll(fd, frame.data(), frame.size());
    ClosedByStation(fd);
    ::close(fd);
    return Ring(0) == std::string(frame.begin(), frame.end());
  }));
}

TEST_F(TcpChannelTest, ClosingWakesBlockedThreadsAtOnce) {
  const uint16_t port = OpenListener(3);
  int idle = Connect(port);
  ASSERT_GE(idle, 0);
  // Real time, as the test is about how long the close blocks. The limit of 5 seconds is half the
  // receive timeout, which tells a woken thread from one that timed out.
  const auto start = std::chrono::steady_clock::now();
  CloseTcpChannel(3);
  // A connection thread not woken would wait out its 10-second receive.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(TcpChannelListenPort(3), 0);
  EXPECT_TRUE(ClosedByStation(idle));
  ::close(idle);
  EXPECT_LT(Connect(port), 0);  // nothing listens any more
  // Reopening the same port works at once.
  OpenTcpChannel(nullptr, 3);
  // The station closed its end of the connection first, which can leave that connection in
  // TIME_WAIT on this port. A plain bind would then fail with "address in use".
  EXPECT_EQ(TcpChannelListenPort(3), port);
}

TEST_F(TcpChannelTest, BindErrorLeavesTheChannelWithoutListener) {
  int holder = -1;
  uint16_t port = 0;
  // The holder keeps its port bound until the end of the test, so the station's own bind to it
  // must fail.
  holder = testing_support::BindLoopback(SOCK_STREAM, 0, 1, 0, &port);
  ActiveSettings->channelPort[0] = port;
  OpenTcpChannel(nullptr, 0);  // headless: the "Error" box gets its default answer
  EXPECT_EQ(TcpChannelListenPort(0), 0);
  testing_support::CloseSocket(holder);
}

// The error box of a failed open runs a nested message loop, in which other
// work goes on (a remote request reopening another channel): the channels
// must not stay locked while the box is up.
TEST_F(TcpChannelTest, OpenErrorBoxDoesNotHoldTheChannelsLocked) {
  // Answers the error box by opening channel 2 from a second thread while the first open is still
  // inside MessageBox. It has to be another thread: a recursive lock would let the same thread
  // through and the test would prove nothing. The constructor installs the object as the UI, the
  // destructor puts the earlier one back.
  class ReopeningUi final : public platform::UiServices {
   public:
    explicit ReopeningUi(uint16_t otherPort) : otherPort_(otherPort), before_(platform::CurrentUiServices()) {
      platform::InstallUiServices(this);
    }
    ~ReopeningUi() override { platform::InstallUiServices(before_); }
    int MessageBox(HWND, std::u16string_view, std::u16string_view caption, UINT) override {
      errorCaption = caption;
      // Kept in a member, because the destructor of a future from std::async waits for its task.
      // With a local one, a held lock would block the box for good.
      reopen = std::async(std::launch::async, [this] {
        ActiveSettings->channelPort[2] = otherPort_;
        OpenTcpChannel(nullptr, 2);
        return TcpChannelListenPort(2);
      });
      // A bounded wait instead of get(): if the lock is held, the task cannot end before this box
      // returns.
      reopenedWhileShown = reopen.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
      return IDOK;
    }
    bool PromptText(HWND, std::u16string_view, std::u16string_view, bool, std::u16string&) override { return false; }
    bool ChooseFile(HWND, bool, std::u16string_view, std::u16string_view, std::string&) override { return false; }
    bool ChooseFolder(HWND, std::u16string_view, std::string&) override { return false; }

    std::u16string errorCaption;
    std::future<uint16_t> reopen;  // taken after the box: a held lock would block it until then
    bool reopenedWhileShown = false;

   private:
    uint16_t otherPort_;
    platform::UiServices* before_;
  };
  uint16_t taken = 0;
  int holder = testing_support::BindLoopback(SOCK_STREAM, 0, 1, 0, &taken);
  // Chosen while the holder still has its port, so the two ports differ.
  const uint16_t freePort = testing_support::FreeLoopbackPort(SOCK_STREAM);
  ReopeningUi ui(freePort);
  ActiveSettings->channelPort[0] = taken;
  OpenTcpChannel(nullptr, 0);
  testing_support::CloseSocket(holder);
  EXPECT_EQ(ui.errorCaption, u"Error");
  EXPECT_TRUE(ui.reopenedWhileShown);
  // The future is only filled when the box was shown; get() on an empty one is undefined.
  ASSERT_TRUE(ui.reopen.valid());
  EXPECT_EQ(ui.reopen.get(), freePort);
  EXPECT_EQ(TcpChannelListenPort(0), 0);
}

TEST_F(TcpChannelTest, FrameGoesToTheRtuAddressOfItsChannelAndTheReplyToThatRing) {
  RtuSimulator sim(RtuSimulator::Transport::kTcp, kLink);
  sim.AddRtu(7);
  SetIniAddress(7, 2, sim.Address(7));  // channel 2 uses rtu.ini "IPAddress3"
  const SimBytes frame = BuildSimFrame(kLink, 7, 901, Poll());
  Send(frame, 6, 2);
  ASSERT_TRUE(sim.WaitForFrames(1));
  EXPECT_EQ(sim.Frames()[0].raw, frame);
  // More than the six bytes of the two markers, which also keeps the substr calls below in range.
  ASSERT_TRUE(Eventually([&] { return Ring(2).size() > 6; }));
  const std::string ring = Ring(2);
  ASSERT_EQ(ring.substr(0, 3), "BEG");
  ASSERT_EQ(ring.substr(ring.size() - 3), "END");
  const auto reply = RingFrame(2, kLink);
  EXPECT_TRUE(reply.Valid());
  EXPECT_EQ(reply.source, 7u);
  EXPECT_EQ(reply.destination, 901u);
  EXPECT_EQ(reply.kind(), 13);
  ASSERT_TRUE(Eventually([&] { return LogHas("[RX "); }));
  EXPECT_TRUE(LogHas("[TX "));
  // The reply belongs to the channel that sent the frame; channel 0 must not see it.
  EXPECT_EQ(Ring(0), "");
}

TEST_F(TcpChannelTest, ChannelZeroUsesTheAddressOfTheRecord) {
  RtuSimulator sim(RtuSimulator::Transport::kTcp, kLink);
  sim.AddRtu(3);
  // No rtu.ini address is set in this test, so the frame can only reach the simulator through the
  // address in the RTU's record.
  SetRecordAddress(3, sim.Address(3));
  const SimBytes frame = BuildSimFrame(kLink, 3, 901, Poll());
  Send(frame, 2, 0);
  ASSERT_TRUE(sim.WaitForFrames(1));
  ASSERT_TRUE(Eventually([&] { return Ring(0).size() > 6; }));
}

TEST_F(TcpChannelTest, AddressesWithoutHostOrPortSendNothing) {
  // No colon, no host, or a port that does not parse to a number above 0.
  const char* addresses[] = {"", "abc", "127.0.0.1", ":4000", "127.0.0.1:0", "127.0.0.1:-5", "127.0.0.1:x"};
  const SimBytes frame = BuildSimFrame(kLink, 4, 901, Poll());
  for (const char* address : addresses) {
    SetRecordAddress(4, address);
    Send(frame, 3, 0);
  }
  InitTcpChannel(0);  // joins the send threads
  // Final only because the threads are joined: an attempt would have left a TX or an ERROR entry.
  EXPECT_EQ(Log(), "");
  // TearDown stops the module once more, so it is started again.
  InitTcpChannel(1);
}

TEST_F(TcpChannelTest, SocketErrorsOfASendAreLoggedAsErrors) {
  const uint16_t closedPort = testing_support::FreeLoopbackPort(SOCK_STREAM);
  SetRecordAddress(5, "127.0.0.1:" + std::to_string(closedPort));
  const SimBytes frame = BuildSimFrame(kLink, 5, 901, Poll());
  Send(frame, 4, 0);
  // 111 is ECONNREFUSED on Linux. The connection failed before anything was sent, hence no TX
  // entry below.
  ASSERT_TRUE(Eventually([&] { return LogHas("CONNECT error #111"); }));
  EXPECT_FALSE(LogHas("[TX "));

  // A unit that takes the frame and hangs up without a reply.
  RtuSimulator sim(RtuSimulator::Transport::kTcp, kLink);
  RtuSimulator::Behavior silent;
  silent.silent = true;
  sim.AddRtu(6, silent);
  SetRecordAddress(6, sim.Address(6));
  // The frame is still the one built for RTU 5. Where it goes is decided by the index, here RTU 6,
  // and not by the address inside the frame.
  Send(frame, 5, 0);
  ASSERT_TRUE(Eventually([&] { return LogHas("ReadFX25 error"); }));
  EXPECT_TRUE(LogHas("[TX "));
  EXPECT_EQ(Ring(0), "");
}

TEST_F(TcpChannelTest, OverlongFramesAreNotSent) {
  RtuSimulator sim(RtuSimulator::Transport::kTcp, kLink);
  sim.AddRtu(2);
  SetRecordAddress(2, sim.Address(2));
  // One byte over the limit. The address is a working one, so only the length can stop this frame.
  const SimBytes big(kIpChannelFrameLimit + 1, 'x');
  Send(big, 1, 0);
  // Stopping joins any send thread, which makes the empty log and the zero count below final.
  InitTcpChannel(0);
  InitTcpChannel(1);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(sim.CountFrames({}), 0u);
}

TEST_F(TcpChannelTest, ShutdownJoinsSendThreadsWaitingForAReply) {
  RtuSimulator sim(RtuSimulator::Transport::kTcp, kLink);
  RtuSimulator::Behavior late;
  // The unit takes the frame and keeps the connection open without answering, so the send thread
  // stays in its wait for the reply.
  late.holdReplies = true;
  sim.AddRtu(8, late);
  SetRecordAddress(8, sim.Address(8));
  const SimBytes frame = BuildSimFrame(kLink, 8, 901, Poll());
  Send(frame, 7, 0);
  // Makes sure that the frame has left before the stop; otherwise the stop might not meet a
  // waiting thread.
  ASSERT_TRUE(sim.WaitForFrames(1));
  const auto start = std::chrono::steady_clock::now();
  InitTcpChannel(0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  InitTcpChannel(1);
  EXPECT_EQ(Ring(0), "");
}

// An all-call poll on a TCP channel goes to each of 512 RTUs on a connection
// of its own, and the 512 long-form replies (88 bytes each, 102 with AES:
// about 45 KB against a ring of 32,000 bytes) come back at once. The burst
// has filled the ring before the receive tick starts to take it at its pace;
// every reply must still be decoded.
class TcpReplyBurstTest : public IpChannelTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SetUpStation(512);
    GroupAddressBase = 800;  // 300..316 are RTU numbers here
    StartReceivePath(link_);
    InitTcpChannel(1);
  }
  void TearDown() override {
    InitTcpChannel(0);
    TearDownStation();
  }
  // The 800 must agree with GroupAddressBase in SetUp, or the poll's all-call number would differ
  // between station and simulator.
  const testing_support::SimLinkSettings link_ = KeyedLink(GetParam(), 0x1234, 800);
};

TEST_P(TcpReplyBurstTest, EveryReplyOfA512RtuAllCallIsDecoded) {
  RtuSimulator sim(RtuSimulator::Transport::kTcp, link_);
  RtuSimulator::Behavior longForm;
  longForm.status.longForm = true;
  for (uint32_t number = 1; number <= 512; ++number) {
    sim.AddRtu(number, longForm);
    SetRecordAddress(number, sim.Address(number));
  }
  ActiveSettings->channels[0].mode = kChannelTcp;
  const SimBytes poll = BuildSimFrame(link_, GroupAddressBase, 901, Poll());
  // The same fan-out as TransmitFrame makes for a group on a TCP channel: one queued send for each
  // RTU, with index 0 for RTU 1. The frame itself is the same each time and carries the all-call
  // number.
  for (uint32_t index = 0; index < 512; ++index) {
    QueueTcpFrameSend(poll.data(), static_cast<uint32_t>(poll.size()), index, 0);
  }
  // With AES the replies add up to 512 * 102 = 52,224 bytes, so the ring cannot hold them all at
  // once.
  ExpectEveryReplyDecoded(sim, link_, longForm.status, 512, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, TcpReplyBurstTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Aes") : std::string("Legacy"); });

TEST(TcpChannelAddress, ChannelsReadTheirOwnAddressSetting) {
  EXPECT_EQ(ParsePortNumber("4001"), 4001);
  // Reading stops at the first character that is no digit, and 0 stands for "no usable port".
  EXPECT_EQ(ParsePortNumber("80x"), 80);
  EXPECT_EQ(ParsePortNumber("x80"), 0);
  EXPECT_EQ(ParsePortNumber(""), 0);
  std::string host, port;
  // The split is at the first colon and the rest goes into the port text unchecked.
  EXPECT_TRUE(SplitHostPort("10.0.0.1:20:30", host, port));
  EXPECT_EQ(host, "10.0.0.1");
  EXPECT_EQ(port, "20:30");
  EXPECT_FALSE(SplitHostPort("10.0.0.1", host, port));
  EXPECT_EQ(SocketErrorText("CONNECT", 111), "CONNECT error #111");
  // Without an error code the number is left out of the text.
  EXPECT_EQ(SocketErrorText("Receive", 0), "Receive error");
}

TEST(TrafficLog, FileNameAndEntryFollowTheLocalDate) {
  testing_support::TempFolder logs;
  LogFolder = logs.path();
  testing_support::FakeClock clock;
  clock.SetLocal(2024, 3, 3, 14, 5, 9);
  EXPECT_EQ(TrafficLogPath("tcp_"), platform::JoinPath(logs.path(), "tcp_030324.log"));
  // The length is passed because the data holds a zero byte, which must reach the log like any
  // other.
  WriteTcpLog("AB\0C", 4, kTrafficTx);
  WriteTcpLog("err", 3, kTrafficError);
  WriteTcpLog("no", 2, kTrafficInfo);  // the TCP log has no INFO entries
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(logs.path(), "tcp_030324.log"), text));
  // The explicit length of 30 keeps the zero byte in the expected text: 2 for the line break, 23
  // for the bracket, a space and 4 bytes of data.
  EXPECT_EQ(text, std::string("\r\n[TX 03/03/24  14:05:09] AB\0C", 30) + "\r\n[ERROR 03/03/24  14:05:09] err");
  // LogFolder is global and would go on naming this test's folder.
  LogFolder.clear();
}

TEST(FrameStreamTest, ReadFX25ReturnsOneFrameAndKeepsTheRest) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  FrameStream stream(fds[0], nullptr);
  // A whole frame of 9 bytes and the first 5 of the next. The extra bytes have been received but
  // must wait for a later call.
  const std::string part1 = "BEGabcENDBEGde";
  ASSERT_TRUE(testing_support::SendAll(fds[1], part1.data(), part1.size()));
  uint8_t out[64];
  std::string error;
  int32_t n = stream.ReadFX25(out, sizeof out, 10, error);
  ASSERT_EQ(n, 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 9), "BEGabcEND");
  const std::string part2 = "fEND";
  ASSERT_TRUE(testing_support::SendAll(fds[1], part2.data(), part2.size()));
  // The second frame is "BEGdefEND". With room for 5 bytes the call gives "BEGde", and the next
  // call hands out the remaining "fEND" although it has no start marker.
  n = stream.ReadFX25(out, 5, 10, error);  // cut to the caller's size
  ASSERT_EQ(n, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "BEGde");
  n = stream.ReadFX25(out, sizeof out, 10, error);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "fEND");
  ::close(fds[1]);
  // The peer has closed and nothing is kept back. The end of a stream is no socket error, so the
  // text has no number.
  EXPECT_EQ(stream.ReadFX25(out, sizeof out, 10, error), -1);
  EXPECT_EQ(error, "ReadFX25 error");
  ::close(fds[0]);
}

TEST(FrameStreamTest, TheDeadlineEndsATrickleButNotAFrameThatCompletesBeforeIt) {
  testing_support::FakeClock clock;
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  FrameStream stream(fds[0], nullptr);
  stream.SetDeadline(GetTickCount64(), 3);
  uint8_t out[64];
  std::string error;
  ASSERT_TRUE(testing_support::SendAll(fds[1], "BEGab", 5));
  // One millisecond before the 3-second deadline: a frame completed now still counts.
  clock.AdvanceMillis(2999);
  ASSERT_TRUE(testing_support::SendAll(fds[1], "cEND", 4));
  ASSERT_EQ(stream.ReadFX25(out, sizeof out, 10, error), 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 9), "BEGabcEND");
  ASSERT_TRUE(testing_support::SendAll(fds[1], "BEGx", 4));
  // Exactly 3,000 ms since the start, which already counts as past. The frame taken before has not
  // moved the deadline, as it belongs to the stream and not to one frame.
  clock.AdvanceMillis(1);
  ASSERT_TRUE(testing_support::SendAll(fds[1], "y", 1));
  EXPECT_EQ(stream.ReadFX25(out, sizeof out, 10, error), -1);
  EXPECT_EQ(error, "Receive error: no whole frame within 3 s");
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(FrameStreamTest, AWakeEndsAWaitingRead) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  WakeSignal wake;
  FrameStream stream(fds[0], &wake);
  // The wake may come before the read starts or while it waits. Both must end the read, so the
  // signal has to stay set until it is looked at.
  std::thread waker([&] { wake.Set(); });
  uint8_t out[16];
  std::string error;
  EXPECT_EQ(stream.ReadFX25(out, sizeof out, 10, error), -1);
  // 4 is EINTR. EXPECT lets the test go on to the join; leaving with the thread still joinable
  // would end the program.
  EXPECT_EQ(error, "Receive error #4");
  waker.join();
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
