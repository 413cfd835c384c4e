/*
 * Checks the UDP channel end to end against a simulator of RTUs on loopback, then the simulator
 * itself. A channel test opens a channel on a free port, sends a frame through a one-shot thread
 * or lets the simulator send one, and reads the outcome from the receive ring, the simulator's
 * frame list or the daily log. Since threads do the work, tests wait with Eventually or the
 * simulator's wait calls, or join the senders before they count. Two further groups compare the
 * ciphers of both sides and play a serial line on a pseudo-terminal.
 */
#include "station/link/udp_channel.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/ini.h"
#include "station/core/stored_secrets.h"
#include "station/link/ip_channel_test_fixture.h"
#include "station/link/link_encryption.h"
#include "station/link/link_frame.h"
#include "station/core/channel_settings.h"
#include "station/link/route_watcher.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::BuildSimFrame;
using testing_support::DecodeSimFrame;
using testing_support::Eventually;
using testing_support::RtuSimulator;
using testing_support::SimBytes;
using testing_support::SimFrame;
using testing_support::SimLinkSettings;

const SimLinkSettings kLink = IpChannelTest::LegacyLink(201, 0x0BCD);

// Information bytes for an activation frame; the tests vary just the second byte, the function.
SimBytes Activation(uint8_t function) { return {16, function, 0x05, 0x14, 0x03, 0x02, 0x09, 0x25}; }

// A station with RTUs 1..16 whose channel-0 address is the simulator's; the
// route fix looks for an adapter that no machine has, so no test changes the
// machine's routes.
class UdpChannelTest : public IpChannelTest {
 protected:
  // The adapter name has to be stored before a test opens a channel, because opening runs the
  // route fix. Each RTU record gets the simulator's own address for that RTU, so a frame sent by
  // index reaches the matching simulated unit.
  void SetUp() override {
    SetUpStation(16);
    ASSERT_TRUE(platform::WriteIniString(kIpChannelSection, kRadioAdapterKey, "ossary-no-such-adapter", MainIniPath()));
    for (uint32_t number = 1; number <= RtuCount; ++number) {
      sim_.AddRtu(number);
      SetRecordAddress(number, sim_.Address(number));
    }
    InitUdpChannel(1);
  }
  // Ending the module first joins its threads while the station's data still exists. It also has
  // to have stopped the route watcher that an opened channel started, which the check after it
  // confirms.
  void TearDown() override {
    InitUdpChannel(0);
    EXPECT_FALSE(RouteWatcherRunning());
    TearDownStation();
  }

  // Opens a channel on a port that was free a moment ago. The port goes into the settings first
  // because OpenUdpChannel reads it there, and the simulator learns it last so that its reports
  // and replies come to this channel.
  uint16_t Open(int32_t channel) {
    const uint16_t port = testing_support::FreeLoopbackPort(SOCK_DGRAM);
    ActiveSettings->channelPort[channel] = port;
    OpenUdpChannel(nullptr, channel);
    EXPECT_EQ(UdpChannelPort(channel), port);
    sim_.SetStationPort(port);
    return port;
  }
  // rtuIndex counts from 0 while RTU numbers count from 1: a frame for RTU 3 is sent with index 2.
  // GroupAddressBase in its place selects the channel's broadcast address.
  static void Send(const SimBytes& frame, uint32_t rtuIndex, uint8_t channel) {
    QueueUdpFrameSend(frame.data(), static_cast<uint32_t>(frame.size()), rtuIndex, channel);
  }
  // Ends and joins the send threads, keeping the channel module started.
  static void JoinSenders() {
    // This also closes every open channel, and the second call does not reopen them. A test that
    // needs an open socket afterwards has to call Open again.
    InitUdpChannel(0);
    InitUdpChannel(1);
  }
  static std::string Log() { return TrafficLog("udp_"); }

  RtuSimulator sim_{RtuSimulator::Transport::kUdp, kLink};
};

TEST_F(UdpChannelTest, PortZeroLeavesTheChannelClosed) {
  ActiveSettings->channelPort[2] = 0;
  OpenUdpChannel(nullptr, 2);
  EXPECT_EQ(UdpChannelPort(2), 0);
  EXPECT_FALSE(RouteWatcherRunning());
}

// The simulator sends without having been polled, so the frame can reach the ring only through the
// receive thread.
TEST_F(UdpChannelTest, UnexpectedDatagramLandsInTheRing) {
  Open(1);
  ASSERT_TRUE(sim_.SendReport(4));
  ASSERT_TRUE(Eventually([] { return Ring(1).size() > 6; }));
  const SimFrame report = RingFrame(1, kLink);
  EXPECT_TRUE(report.Valid());
  EXPECT_EQ(report.source, 4u);
  EXPECT_EQ(report.kind(), 14);
  // Two RX entries are awaited although one datagram was sent, so one entry alone does not end the
  // wait. The log is polled because the datagram can be in the ring before its entry is in the
  // file.
  ASSERT_TRUE(Eventually([] { return Count(Log(), "[RX ") == 2; }));
  EXPECT_NE(Log().find("] UDP listening"), std::string::npos);
  EXPECT_TRUE(RouteWatcherRunning());
  EXPECT_NE(Log().find("[INFO "), std::string::npos);  // the route fix found no radio adapter
  EXPECT_NE(Log().find("ossary-no-such-adapter adapter not found"), std::string::npos);
}

TEST_F(UdpChannelTest, ClosingLogsOneErrorAndEndsTheReceiveThread) {
  const uint16_t port = Open(0);
  // Waiting for the listening entry makes sure the receive thread is running before the close;
  // otherwise the test could close a channel whose thread had not yet begun to receive.
  ASSERT_TRUE(Eventually([] { return Log().find("UDP listening") != std::string::npos; }));
  const auto start = std::chrono::steady_clock::now();
  CloseUdpChannel(0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(UdpChannelPort(0), 0);
  // The log is read right after the close without polling: CloseUdpChannel joins the receive
  // thread, so its one ERROR entry must be written by then.
  EXPECT_EQ(Count(Log(), "[ERROR "), 1u);
  EXPECT_EQ(Count(Log(), "UDP listening"), 1u);  // not restarted
  // The port is free again at once.
  ActiveSettings->channelPort[0] = port;
  OpenUdpChannel(nullptr, 0);
  EXPECT_EQ(UdpChannelPort(0), port);
}

TEST_F(UdpChannelTest, PollReplyComesBackToTheBoundPort) {
  Open(0);
  // Destination 3 in the frame and index 2 in the call name the same RTU. The information starts
  // with kind 12, and the reply is expected to carry kind 13.
  Send(BuildSimFrame(kLink, 3, 901, {12, 5, 0x14, 0x43, 2, 0, 9, 0x25}), 2, 0);
  ASSERT_TRUE(sim_.WaitForFrames(1));
  EXPECT_EQ(sim_.Frames()[0].rtu, 3u);
  // Waiting first for the simulator to have sent its reply separates a poll that was not answered
  // from a reply that got lost on the way to the ring.
  ASSERT_TRUE(sim_.WaitForSent(3, 1));
  ASSERT_TRUE(Eventually([] { return Ring(0).size() > 6; }));
  const SimFrame reply = RingFrame(0, kLink);
  EXPECT_TRUE(reply.Valid());
  EXPECT_EQ(reply.source, 3u);
  EXPECT_EQ(reply.kind(), 13);
  EXPECT_TRUE(Eventually([] { return Log().find("[TX ") != std::string::npos; }));
}

TEST_F(UdpChannelTest, ZoneFrameGoesAsOneDatagramToTheChannelsBroadcastAddress) {
  const uint16_t shared = sim_.AddSharedEndpoint();
  // Channel 2 reads the key with the number 3, as the keys count from 1.
  ASSERT_TRUE(platform::WriteIniString("system", "broadcast_ip3", ("127.0.0.1:" + std::to_string(shared)).c_str(),
                                       MainIniPath()));
  Open(2);
  const SimBytes frame = BuildSimFrame(kLink, 301, 901, Activation(3));
  Send(frame, GroupAddressBase, 2);
  ASSERT_TRUE(sim_.WaitForFrames(1));
  // Joining the senders before the frame list is copied leaves no send still running, so a second
  // datagram for the same frame would not be overlooked for want of time.
  JoinSenders();
  const auto frames = sim_.Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].rtu, 0u);  // the shared endpoint
  EXPECT_EQ(frames[0].destination, 301u);
  EXPECT_EQ(frames[0].raw, frame);
}

TEST_F(UdpChannelTest, AddressesWithoutHostOrPortAreInvalid) {
  Open(0);
  // One address without a colon, one without a host, one without a port, and an empty one.
  const char* addresses[] = {"127.0.0.1", ":4000", "127.0.0.1:", ""};
  const SimBytes frame = BuildSimFrame(kLink, 5, 901, Activation(1));
  // JoinSenders closes channel 0 in the first pass, so later frames are sent on a closed channel.
  // They must still log the invalid address, which means the text is judged before the socket
  // matters.
  for (const char* address : addresses) {
    SetRecordAddress(5, address);
    Send(frame, 4, 0);
    JoinSenders();
  }
  // And a group frame while the channel has no broadcast address.
  Send(frame, GroupAddressBase, 0);
  JoinSenders();
  // Four bad RTU addresses and one group frame without a broadcast address give five entries.
  EXPECT_EQ(Count(Log(), "] Invalid IP:Port"), 5u);
  EXPECT_EQ(Count(Log(), "[TX "), 0u);
  EXPECT_EQ(sim_.CountFrames({}), 0u);
}

TEST_F(UdpChannelTest, SendsOnAClosedChannelAndOverlongFramesAreNotSent) {
  const SimBytes frame = BuildSimFrame(kLink, 6, 901, Activation(1));
  Send(frame, 5, 0);  // channel 0 is not open
  JoinSenders();
  // Error 9 is EBADF on Linux, a bad descriptor: the send is tried without an open socket and
  // reported, not silently dropped.
  EXPECT_EQ(Count(Log(), "Send Datagram error #9"), 1u);
  Open(0);
  // One byte over the limit, 2,049 bytes, is the shortest frame that must be dropped. The channel
  // is open this time, so the length alone stops it.
  const SimBytes big(kIpChannelFrameLimit + 1, 'x');
  Send(big, 5, 0);
  JoinSenders();
  EXPECT_EQ(sim_.CountFrames({}), 0u);
  EXPECT_EQ(Count(Log(), "[TX "), 0u);
}

TEST_F(UdpChannelTest, FloodsAndGarbageLeaveTheChannelWorking) {
  Open(3);
  const SimBytes garbage(2000, 0xA5);
  const SimBytes oversize(3000, 'B');
  // The 200 datagrams come from RTUs 1 to 16 in turn. Those with i = 0, 50, 100 and 150 have 3,000
  // bytes, above the frame limit; the other 196 carry 2,000 bytes each, 392,000 in all, many times
  // what the ring holds.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(sim_.SendRaw(1 + i % 16, i % 50 == 0 ? oversize : garbage));
  ASSERT_TRUE(Eventually([] { return Count(Log(), "[RX ") >= 2; }));
  // A whole frame still gets through; the ring, whose receiver waits while a
  // datagram does not fit, is emptied whenever the flood has filled it.
  const SimBytes frame = BuildSimFrame(kLink, 901, 2, Activation(1));
  // The frame is sent again in each round because UDP may drop a datagram while the flood is being
  // worked off. One copy found whole in the ring is enough.
  ASSERT_TRUE(Eventually([&] {
    // With a ring of 32,000 bytes and a limit of 2,048, this empties the ring from 29,952 used
    // bytes on, the point from which a datagram of full length may no longer fit.
    if (ReceiveRingUsed(3) + kIpChannelFrameLimit >= kReceiveRingSize) ResetReceiveRings();
    sim_.SendRaw(2, frame);
    const std::string ring = Ring(3);
    return ring.find(std::string(frame.begin(), frame.end())) != std::string::npos;
  }));
}

// An all-call poll answered by 512 RTUs at once with long-form status
// replies (88 bytes each, 102 with AES: about 45 KB against a ring of 32,000
// bytes). The burst has filled the ring before the receive tick starts to
// take it at its pace; every reply must still be decoded.
class UdpReplyBurstTest : public IpChannelTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The group base is moved before the receive path starts, so that path already sees 800 when it
  // handles its first frame.
  void SetUp() override {
    SetUpStation(512);
    GroupAddressBase = 800;  // 300..316 are RTU numbers here
    ASSERT_TRUE(platform::WriteIniString(kIpChannelSection, kRadioAdapterKey, "ossary-no-such-adapter", MainIniPath()));
    StartReceivePath(link_);
    InitUdpChannel(1);
  }
  void TearDown() override {
    InitUdpChannel(0);
    TearDownStation();
  }
  // The 800 has to equal the GroupAddressBase set in SetUp: the simulator works from this link,
  // the station from the global.
  const SimLinkSettings link_ = KeyedLink(GetParam(), 0x0BCD, 800);
};

// 512 replies of 88 bytes are 45,056 bytes, and at most 363 of them fit in the ring at once; with
// AES it is 52,224 bytes and 313 replies. The rest have to wait for room instead of being lost.
TEST_P(UdpReplyBurstTest, EveryReplyOfA512RtuAllCallIsDecoded) {
  RtuSimulator sim(RtuSimulator::Transport::kUdp, link_);
  RtuSimulator::Behavior longForm;
  longForm.status.longForm = true;
  for (uint32_t number = 1; number <= 512; ++number) sim.AddRtu(number, longForm);
  const uint16_t shared = sim.AddSharedEndpoint();  // the channel's broadcast address answers for every unit
  // Channel 0 takes its broadcast address from key number 1. Through the shared endpoint one
  // datagram reaches all 512 units, which then answer together.
  ASSERT_TRUE(platform::WriteIniString("system", "broadcast_ip1", ("127.0.0.1:" + std::to_string(shared)).c_str(),
                                       MainIniPath()));
  ActiveSettings->channels[0].mode = kChannelUdp;
  const uint16_t port = testing_support::FreeLoopbackPort(SOCK_DGRAM);
  ActiveSettings->channelPort[0] = port;
  OpenUdpChannel(nullptr, 0);
  ASSERT_EQ(UdpChannelPort(0), port);
  sim.SetStationPort(port);
  const SimBytes poll = BuildSimFrame(link_, GroupAddressBase, 901, {12, 5, 0x14, 0x43, 2, 0, 9, 0x25});
  QueueUdpFrameSend(poll.data(), static_cast<uint32_t>(poll.size()), GroupAddressBase, 0);
  ExpectEveryReplyDecoded(sim, link_, longForm.status, 512, 0);
}

// The group name Modes and the suffix Aes are part of the test names that the filter in
// AesBurstFromAnotherFolder spells out. Renaming either one leaves that filter without a match.
INSTANTIATE_TEST_SUITE_P(Modes, UdpReplyBurstTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Aes") : std::string("Legacy"); });

// Started by hand from any working directory, the test program finds the AES
// library beside itself: the AES burst test passes in a copy of this program
// run in an empty folder, without CTest's OSSARY_PROGRAM_DIR.
TEST(AesBurstFromAnotherFolder, PassesWithoutTheProgramFolderSetting) {
  testing_support::TempFolder elsewhere;
  const std::string output = elsewhere.File("run.txt");
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The GTEST_ variables go too, since an inherited filter, shard or output setting would change
    // what the child runs or writes.
    if (entry.rfind("OSSARY_PROGRAM_DIR=", 0) != 0 && entry.rfind("GTEST_", 0) != 0) env.push_back(entry);
  }
  // envp points into the strings of env, so env must be complete by now: adding to it could move
  // the strings and leave the pointers dangling.
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // The path is absolute, so the change of folder does not affect it, and until the exec the child
  // is still this same program.
  std::string program = "/proc/self/exe";
  // This matches the AES burst alone and not the present test, so the child does not start a child
  // of its own.
  std::string filter = "--gtest_filter=Modes/UdpReplyBurstTest.*/Aes";
  char* argv[] = {program.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the order they are added. Standard error is duplicated after standard
  // output is opened, so both end up in the one file.
  posix_spawn_file_actions_addchdir_np(&actions, elsewhere.path().c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::string log;
  platform::ReadWholeFile(output, log);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  // By default a run whose filter matches nothing also exits with 0, so the summary has to show
  // that exactly one test passed.
  EXPECT_NE(log.find("[  PASSED  ] 1 test."), std::string::npos) << log;
}

// The simulator and the station encipher frames alike, in both modes.
class SimulatorCipherTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    DataFolder = data_.path();
    std::string key;
    // Builds 32 different numbers below 256 joined by dashes: 11, 48, 85 and so on, wrapping at
    // the eighth, where 7 * 37 + 11 = 270 becomes 14.
    for (int i = 0; i < 32; ++i) key += (i ? "-" : "") + std::to_string((i * 37 + 11) % 256);
    link_.keyText = key;
    link_.aes = GetParam();
    link_.securityCode = 0x4242;
    ASSERT_TRUE(platform::WriteIniString("encryption", "mode", link_.aes ? "aes" : "legacy", MainIniPath()));
    ASSERT_TRUE(platform::WriteIniString("encryption", "key", key.c_str(), MainIniPath()));
    AesModeFlag = link_.aes ? 1 : 0;
    // The library is needed in AES mode alone, and a failed load ends the set-up there.
    if (link_.aes) {
      ASSERT_EQ(LoadAesLibrary(1), 1);
    }
  }
  // The flag and the folder are globals, so they are put back for the tests that follow in the
  // same process.
  void TearDown() override {
    LoadAesLibrary(0);
    AesModeFlag = 0;
    DataFolder.clear();
  }
  testing_support::TempFolder data_;
  SimLinkSettings link_;
};

TEST_P(SimulatorCipherTest, FramesReadTheSameOnBothSides) {
  const SimBytes info = testing_support::BuildStatusReply(13, {}, 1773576000);
  const SimBytes frame = BuildSimFrame(link_, 901, 12, info);
  // Cuts three bytes from each end of the frame; what is left is the enciphered body, which
  // DecryptLinkFrame turns into plain bytes in place.
  SimBytes body(frame.begin() + 3, frame.end() - 3);
  ASSERT_EQ(DecryptLinkFrame(body.data(), static_cast<int32_t>(body.size())), 1);
  // The last two bytes of the plain body are the checksum, high byte first; it covers all the
  // bytes before them.
  const uint16_t crc = static_cast<uint16_t>((body[body.size() - 2] << 8) | body[body.size() - 1]);
  EXPECT_EQ(Crc16(body.data(), static_cast<uint32_t>(body.size() - 2)), crc);
  EXPECT_EQ(body[14], 0x42);  // the security code after the two callsigns
  EXPECT_EQ(body[16], 13);
  // The station's enciphering of the plain body reads back in the simulator.
  SimBytes again = body;
  // The buffer gets 16 bytes to spare, but the length passed on is the body's own, and the result
  // must have that same length.
  again.resize(again.size() + 16);
  const int32_t length = EncryptLinkFrame(again.data(), static_cast<int32_t>(body.size()), 0, 0);
  ASSERT_EQ(length, static_cast<int32_t>(body.size()));
  again.resize(static_cast<size_t>(length));
  const SimFrame read = DecodeSimFrame(link_, again);
  EXPECT_TRUE(read.Valid());
  EXPECT_EQ(read.source, 12u);
  // Compares as many bytes as were put in, so bytes that may follow the information in the decoded
  // frame do not matter.
  EXPECT_EQ(SimBytes(read.info.begin(), read.info.begin() + static_cast<long>(info.size())), info);
}

// On a pseudo-terminal the simulator plays the units of a serial radio line.
TEST(SimulatorLine, PollsOnThePseudoTerminalAreAnswered) {
  RtuSimulator sim(RtuSimulator::Transport::kPty, kLink);
  sim.AddRtu(5);
  sim.AddRtu(6, [] {
    RtuSimulator::Behavior silent;
    silent.silent = true;
    return silent;
  }());
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  const int line = ::open(sim.PtyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(line, 0);
  // The silent unit is polled first. Had it answered, its frame would come before that of unit 5
  // and fail the source check below.
  for (uint32_t rtu : {6u, 5u}) {
    const SimBytes poll = BuildSimFrame(kLink, rtu, 901, {12, 5, 0x14, 0x43, 2, 0, 9, 0x25});
    ASSERT_EQ(::write(line, poll.data(), poll.size()), static_cast<ssize_t>(poll.size()));
  }
  ASSERT_TRUE(sim.WaitForFrames(2));
  testing_support::SimFrameScanner scanner;
  std::vector<std::pair<SimBytes, SimBytes>> frames;
  // One read may return just part of a frame, so the scanner is kept across reads and fed until it
  // hands out a whole one. The poll's time limit ends the test if nothing comes.
  while (frames.empty()) {
    pollfd p{line, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, testing_support::kFixtureWaitMs), 1);
    uint8_t bytes[256];
    const ssize_t n = ::read(line, bytes, sizeof bytes);
    ASSERT_GT(n, 0);
    frames = scanner.Feed(bytes, static_cast<size_t>(n));
  }
  const SimFrame reply = DecodeSimFrame(kLink, frames[0].first);
  EXPECT_TRUE(reply.Valid());
  EXPECT_EQ(reply.source, 5u);  // the silent unit 6 said nothing
  EXPECT_EQ(reply.kind(), 13);
  EXPECT_EQ(sim.Sent(6), 0u);
  ::close(line);
}

INSTANTIATE_TEST_SUITE_P(Modes, SimulatorCipherTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Aes") : std::string("Legacy"); });

}  // namespace
