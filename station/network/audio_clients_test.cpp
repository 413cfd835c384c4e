/*
 * Runs the real clients against loopback sockets and compares the bytes that arrive with the
 * mapped samples. The observer installed in SetUp runs on the client's thread, records each
 * position under mutex_ and plays the operator's cancel once stopAt_ is reached. Tests call
 * WaitForAudioClients before they judge the results, so no client is still running by then. The
 * TCP test enters through StartAudioStream to cover the choice of channel as well; the others call
 * the start functions directly.
 */
#include "station/network/audio_clients.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "station/audio/audio_samples.h"
#include "station/link/link_test_station.h"
#include "station/network/audio_stream.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/rtu_simulator.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Mapped(const Bytes& samples) {
  Bytes out(samples.size());
  MapAudioSamples(samples.data(), out.data(), static_cast<uint32_t>(samples.size()));
  return out;
}

// Gives 1, 6, 11 and so on, modulo 256. As 5 is odd, 256 samples in a row all differ, so a
// repeated or misplaced packet shows in the comparison.
Bytes Samples(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 5 + 1);
  return b;
}

// Receives whatever arrives on fd until timeoutMs pass without anything.
Bytes Drain(int fd, int timeoutMs, std::vector<size_t>* datagrams = nullptr) {
  Bytes got;
  for (;;) {
    struct pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return got;
    uint8_t buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return got;
    // On a datagram socket each recv returns one datagram, and 4,096 bytes are more than a
    // packet's 500, so these are the sizes as sent.
    if (datagrams != nullptr) datagrams->push_back(static_cast<size_t>(n));
    got.insert(got.end(), buf, buf + n);
  }
}

class AudioClientTest : public link_test::LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    LogFolder = logs_.path();
    InitTcpChannel(1);
    InitUdpChannel(1);
    // Also lifts the refusal of new clients that StopAudioSenders leaves behind.
    InstallAudioStream();
    AudioClientRunning = 0;
    SetAudioClientPacketObserverForTest([this](uint32_t position) {
      std::lock_guard<std::mutex> lock(mutex_);
      positions_.push_back(position);
      // With the default stopAt_ of UINT32_MAX this is not reached, and the stream runs to its
      // end.
      if (position >= stopAt_) AudioClientRunning = 0;  // the Digital Voice dialog's cancel
    });
  }
  void TearDown() override {
    // Comes first because it joins the clients, which use the observer, the channels and the log
    // folder taken down below. The InstallAudioStream after it admits clients again for later
    // tests.
    StopAudioSenders();
    InstallAudioStream();
    SetAudioClientPacketObserverForTest({});
    InitTcpChannel(0);
    InitUdpChannel(0);
    LogFolder.clear();
    LinkStation::TearDown();
  }
  // n is the RTU number, one more than the index the clients take: SetAddress(5) belongs to
  // SelectedRtu = 4.
  void SetAddress(uint32_t n, const std::string& address) {
    EditRecord(n, [&](RtuRecord& r) { platform::CopyToField(r.channel1IpAddress, sizeof r.channel1IpAddress, address); });
  }
  std::vector<uint32_t> Positions() {
    std::lock_guard<std::mutex> lock(mutex_);
    return positions_;
  }

  std::mutex mutex_;
  std::vector<uint32_t> positions_;
  uint32_t stopAt_ = UINT32_MAX;
};

TEST_F(AudioClientTest, TcpStreamsPacketsOfAtMost500AndPutsTheRtusAnswerIntoTheChannelsRing) {
  uint16_t port = 0;
  int listener = testing_support::ListenAt("127.0.0.1", 0, 1, &port);
  ASSERT_GE(listener, 0);
  SetAddress(5, "127.0.0.1:" + std::to_string(port));
  // Channel 0 is an IP link, which the stream passes over, so channel 1 is chosen and its ring
  // gets the answer.
  SetChannel(0, kChannelIpLink);
  SetChannel(1, kChannelTcp);
  SelectedRtu = 4;
  testing_support::SimLinkSettings link;
  link.keyText = link_test::TestKeyText();
  link.securityCode = 0x1234;
  const Bytes answer = testing_support::BuildSimFrame(link, 901, 5, testing_support::BuildStatusReply(13, {}, 0));
  Bytes received;
  std::thread rtu([&] {
    int conn = ::accept(listener, nullptr, nullptr);
    if (conn < 0) return;
    // Replies only after all 1,200 bytes are in, so the answer cannot overtake the audio.
    while (received.size() < 1200) {
      struct pollfd p{conn, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      uint8_t buf[1200];
      const ssize_t n = recv(conn, buf, 1200 - received.size(), 0);
      if (n <= 0) break;
      received.insert(received.end(), buf, buf + n);
    }
    Bytes reply = answer;
    const Bytes tail = {'B', 'E', 'G', 'x'};  // what follows "END" is not taken
    reply.insert(reply.end(), tail.begin(), tail.end());
    testing_support::SendAll(conn, reply.data(), reply.size());
    testing_support::CloseSocket(conn);
  });
  const Bytes samples = Samples(1200);
  const uint64_t start = GetTickCount64();
  StartAudioStream(samples.data(), 1200, 2);  // the first channel of mode 6, 5 or 11 is TCP
  EXPECT_EQ(AudioStream.buffer, nullptr);     // nothing for timer 3
  WaitForAudioClients();
  rtu.join();
  testing_support::CloseSocket(listener);
  EXPECT_EQ(received, Mapped(samples));
  EXPECT_EQ(Positions(), (std::vector<uint32_t>{500, 1000, 1200}));
  EXPECT_GE(GetTickCount64() - start, 3u * kAudioClientPacketMs);  // each packet after its wait
  EXPECT_EQ(AudioClientRunning.load(), 0);
  // The answer, through "END", in channel 1's ring, where the receive tick takes it.
  ASSERT_EQ(ReceiveRingUsed(1), answer.size());
  EXPECT_EQ(Bytes(ReceiveRings[1].bytes, ReceiveRings[1].bytes + answer.size()), answer);
  StartTimers(true);
  Run(100);
  EXPECT_EQ(ReceiveRingUsed(1), 0u);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("tcpClientThreadAudio starting"), std::string::npos);
  EXPECT_NE(log.find("audio packet sent"), std::string::npos);
  EXPECT_NE(log.find("tcpClientThreadAudio ending"), std::string::npos);
}

TEST_F(AudioClientTest, UdpSendsTheGroupToTheChannelsBroadcastAddressAndACancelStopsBeforeTheNextPacket) {
  uint16_t port = 0;
  int sink = testing_support::BindLoopback(SOCK_DGRAM, 0, 0, 0, &port);
  ASSERT_GE(sink, 0);
  // The key counts channels from 1, so channel 1 reads broadcast_ip2.
  SetIni("system", "broadcast_ip2", ("127.0.0.1:" + std::to_string(port)).c_str());
  const Bytes samples = Samples(1200);
  StartUdpAudioClient(samples.data(), 1200, GroupAddressBase, 1);
  WaitForAudioClients();
  std::vector<size_t> datagrams;
  EXPECT_EQ(Drain(sink, 500, &datagrams), Mapped(samples));
  EXPECT_EQ(datagrams, (std::vector<size_t>{500, 500, 200}));

  stopAt_ = 500;
  // Cleared without the lock, which is possible because no client runs between the wait above and
  // the next start.
  positions_.clear();
  StartUdpAudioClient(samples.data(), 1200, GroupAddressBase, 1);
  WaitForAudioClients();
  datagrams.clear();
  EXPECT_EQ(Drain(sink, 500, &datagrams).size(), 500u);
  // The first packet brings the position to 500, which meets stopAt_ and clears the flag; the
  // other 700 bytes are never sent.
  EXPECT_EQ(Positions(), (std::vector<uint32_t>{500}));
  testing_support::CloseSocket(sink);
}

TEST_F(AudioClientTest, AnAddressWithoutHostOrPortSendsNothing) {
  // In order: no port, an empty port, an empty host, and nothing at all.
  for (const char* address : {"127.0.0.1", "127.0.0.1:", ":4000", ""}) {
    SetAddress(3, address);
    const Bytes samples = Samples(100);
    StartTcpAudioClient(samples.data(), 100, 2, 0);
    StartUdpAudioClient(samples.data(), 100, 2, 0);
    WaitForAudioClients();
    EXPECT_TRUE(Positions().empty()) << address;
    EXPECT_EQ(AudioClientRunning.load(), 0);
  }
  const std::string log = ErrorLog();
  size_t count = 0;
  for (size_t at = log.find("Invalid IP:Port"); at != std::string::npos; at = log.find("Invalid IP:Port", at + 1)) {
    ++count;
  }
  // Four addresses, each tried by both clients, give 4 * 2 = 8 entries.
  EXPECT_EQ(count, 8u);
}

}  // namespace
