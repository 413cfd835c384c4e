// The station's main road over real sockets: the program runs headless with a
// UDP channel and a TCP channel whose RTUs are played by the RTU simulator. A
// poll of RTU 1 gets its reply and stamps rtu.dat; a silent RTU ends in
// communication failure after its tries; an all-call poll reaches every RTU;
// the daily Quiet Test goes to every RTU, is kept in lastactivation.dat and is
// followed by a poll of all RTUs.
//
// Waits are on events: frames at the simulator (condition variables) and
// changes of the data folder (inotify), each with a generous limit.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/rtu_record.h"
#include "station/link/command_log.h"
#include "tests/support/rtu_simulator.h"
#include "tests/e2e/station_process.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::RtuSimulator;
using testing_support::SimFrame;

using e2e::kWaitMs;
constexpr uint32_t kRtus = 3;
constexpr uint32_t kSilentRtu = 2;
constexpr int kUdpChannel = 0;
constexpr int kTcpChannel = 1;

// Waits for changes of a folder's files.
class FolderWatch {
 public:
  explicit FolderWatch(const std::string& folder) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE);
  }
  ~FolderWatch() { ::close(fd_); }
  // True once pred holds; pred is asked again after every change in the folder.
  bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = kWaitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return pred();
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
      char events[4096];
      while (::read(fd_, events, sizeof events) > 0) {
      }
    }
    return true;
  }

 private:
  int fd_;
};

class LinkE2eTest : public ::testing::Test {
 protected:
  std::string Data(const char* name) const {
    return platform::JoinPath(platform::JoinPath(root_.path(), "Calvorn/Varnett/data"), name);
  }

  // The data folder of a server station whose channel 0 is UDP and channel 1
  // TCP, polling its three RTUs continuously (one by one, or with one
  // all-call poll when broadcast is set).
  void Prepare(bool broadcast, const std::function<void(uint32_t, RtuSimulator::Behavior&)>& behave = {},
               const std::function<void(BaseRecord&)>& tune = {}) {
    udp_ = std::make_unique<RtuSimulator>(RtuSimulator::Transport::kUdp, e2e::SimLink());
    tcp_ = std::make_unique<RtuSimulator>(RtuSimulator::Transport::kTcp, e2e::SimLink());
    for (uint32_t n = 1; n <= kRtus; ++n) {
      RtuSimulator::Behavior behavior;
      if (behave) behave(n, behavior);
      udp_->AddRtu(n, behavior);
      tcp_->AddRtu(n, behavior);
    }
    e2e::ServerFolderPlan plan;
    plan.rtus = kRtus;
    plan.udpChannel = kUdpChannel;
    plan.tcpChannel = kTcpChannel;
    plan.udpPort = testing_support::FreeLoopbackPort(SOCK_DGRAM);
    plan.tcpPort = testing_support::FreeLoopbackPort(SOCK_STREAM);
    plan.udp = udp_.get();
    plan.tcp = tcp_.get();
    plan.broadcast = broadcast;
    plan.tune = tune;
    udp_->SetStationPort(plan.udpPort);
    tcp_->SetStationPort(plan.tcpPort);
    e2e::WriteServerFolder(Data(""), plan);
    if (broadcast) {
      sharedPort_ = udp_->AddSharedEndpoint();
      ASSERT_TRUE(platform::WriteIniString("system", "broadcast_ip1", ("127.0.0.1:" + std::to_string(sharedPort_)).c_str(),
                                           Data("varnett.ini")));
    }
  }

  // The station's local time is the test's UTC.
  void Start() { ASSERT_TRUE(station_.Start(root_.path(), output_.File("station.log"), {"TZ=UTC"})); }
  void StopAndCheck() { station_.StopAndCheck(); }
  std::string Output() const { return station_.Output(); }

  std::optional<RtuRecord> Record(uint32_t number) const {
    RtuRecord rec{};
    if (platform::ReadAt(Data("rtu.dat"), static_cast<int64_t>(number - 1) * sizeof(RtuRecord), &rec, sizeof rec) !=
        static_cast<int64_t>(sizeof rec)) {
      return std::nullopt;
    }
    return rec;
  }
  bool Heard(uint32_t number, int channel) const {
    const auto rec = Record(number);
    return rec && rec->channelStates[channel].changed.wYear != 0;
  }
  bool InCommFailure(uint32_t number) const {
    const auto rec = Record(number);
    return rec && rec->commState == 1 &&
           platform::FieldText(rec->overallStatusText, sizeof rec->overallStatusText) == "Alarm";
  }

  static std::function<bool(const SimFrame&)> PollTo(uint32_t destination, uint32_t endpoint) {
    return [=](const SimFrame& f) { return f.Valid() && f.kind() == 12 && f.destination == destination && f.rtu == endpoint; };
  }

  testing_support::TempFolder root_;
  testing_support::TempFolder output_;
  std::unique_ptr<RtuSimulator> udp_;
  std::unique_ptr<RtuSimulator> tcp_;
  uint16_t sharedPort_ = 0;
  e2e::StationProcess station_;
};

TEST_F(LinkE2eTest, PollsAreAnsweredAndASilentRtuFailsAfterItsTries) {
  Prepare(false, [](uint32_t n, RtuSimulator::Behavior& b) { b.silent = n == kSilentRtu; });
  FolderWatch data(Data(""));
  Start();
  // RTU 1 is polled on both channels and answers on both.
  ASSERT_TRUE(udp_->WaitForFrames(1, PollTo(1, 1), kWaitMs)) << Output();
  ASSERT_TRUE(tcp_->WaitForFrames(1, PollTo(1, 1), kWaitMs)) << Output();
  EXPECT_TRUE(data.WaitUntil([&] { return Heard(1, kUdpChannel) && Heard(1, kTcpChannel); })) << Output();
  const auto rec = Record(1);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->commState, 0);
  EXPECT_EQ(platform::FieldText(rec->overallStatusText, sizeof rec->overallStatusText), "Normal");

  // RTU 2 stays silent: the poll goes out once more, then the RTU fails.
  ASSERT_TRUE(udp_->WaitForFrames(2, PollTo(2, 2), kWaitMs)) << Output();
  EXPECT_TRUE(data.WaitUntil([&] { return InCommFailure(kSilentRtu); })) << Output();
  EXPECT_EQ(udp_->Sent(kSilentRtu) + tcp_->Sent(kSilentRtu), 0u);

  // The queue moves on to RTU 3 after the failure.
  ASSERT_TRUE(udp_->WaitForFrames(1, PollTo(3, 3), kWaitMs)) << Output();
  EXPECT_TRUE(data.WaitUntil([&] { return Heard(3, kUdpChannel); })) << Output();
  EXPECT_FALSE(InCommFailure(1));

  // An unsolicited report of RTU 1 is acknowledged to it.
  ASSERT_TRUE(udp_->SendReport(1));
  auto ack = [](const SimFrame& f) { return f.Valid() && f.destination == 1 && f.kind() == 0; };
  EXPECT_TRUE(udp_->WaitForFrames(1, ack, kWaitMs)) << Output();
  StopAndCheck();
}

TEST_F(LinkE2eTest, GarbageFloodsAndCorruptRepliesChangeNoRecord) {
  // RTU 2 answers with a wrong security code, RTU 3 with a wrong CRC.
  Prepare(false, [](uint32_t n, RtuSimulator::Behavior& b) {
    b.corruptSecurity = n == 2 ? -1 : 0;
    b.corruptCrc = n == 3 ? -1 : 0;
  });
  FolderWatch data(Data(""));
  Start();
  ASSERT_TRUE(udp_->WaitForFrames(1, PollTo(1, 1), kWaitMs)) << Output();
  const SimFrame valid = udp_->Frames()[0];
  std::vector<testing_support::SimBytes> junk = {
      testing_support::SimBytes(1500, 0xEE),                   // noise
      testing_support::SimBytes(3000, 'B'),                    // over-long datagram
      {'B', 'E', 'G', 1, 2, 3},                                // half a frame
      {'B', 'E', 'G', 0x40, 0x41, 'E', 'N', 'D'},              // a body too short
      {'P', 'X', 'N', 9, 9, 9, 9, 9, 9, 9, 9, 9, 'E', 'N', 'D'},  // a body that fails its checks
      valid.raw,                                               // the station's own poll, echoed back
  };
  for (int round = 0; round < 50; ++round) {
    for (const auto& bytes : junk) {
      udp_->SendRaw(1 + round % kRtus, bytes);
      if (round % 10 == 0) tcp_->SendRaw(1 + round % kRtus, bytes);
    }
  }
  EXPECT_TRUE(data.WaitUntil([&] { return InCommFailure(2) && InCommFailure(3); })) << Output();
  EXPECT_TRUE(data.WaitUntil([&] { return Heard(1, kUdpChannel) && Heard(1, kTcpChannel); })) << Output();
  EXPECT_FALSE(InCommFailure(1));
  for (uint32_t n : {2u, 3u}) {
    const auto rec = Record(n);
    ASSERT_TRUE(rec);
    EXPECT_NE(platform::FieldText(rec->overallStatusText, sizeof rec->overallStatusText), "Normal") << n;
  }
  StopAndCheck();
}

TEST_F(LinkE2eTest, AnAllCallReachesEveryRtu) {
  Prepare(true);
  FolderWatch data(Data(""));
  Start();
  // UDP: one datagram to the channel's broadcast address.
  ASSERT_TRUE(udp_->WaitForFrames(1, PollTo(300, 0), kWaitMs)) << Output();
  // TCP: the same frame to each RTU's own address.
  for (uint32_t n = 1; n <= kRtus; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(tcp_->WaitForFrames(1, PollTo(300, n), kWaitMs)) << Output();
  }
  // Every RTU answered the all-call, and every answer reached its record.
  EXPECT_TRUE(data.WaitUntil([&] {
    for (uint32_t n = 1; n <= kRtus; ++n) {
      if (!Heard(n, kUdpChannel) || !Heard(n, kTcpChannel)) return false;
    }
    return true;
  })) << Output();
  StopAndCheck();
}

TEST_F(LinkE2eTest, TheDailyQuietTestReachesEveryRtuIsRecordedAndIsFollowedByAPoll) {
  // No automatic polls; the first daily poll time is the second just gone, so
  // the quiet test falls due as soon as the station runs.
  Prepare(false, {}, [](BaseRecord& b) {
    b.continuousPolling = 0;
    b.quietTestPolling = 1;
    platform::CopyToField(b.rtuPollIntervalText, sizeof b.rtuPollIntervalText, "0");
    platform::CopyToField(b.repeaterPollIntervalText, sizeof b.repeaterPollIntervalText, "0");
    const std::time_t due = std::time(nullptr) - 1;
    std::tm utc{};
    gmtime_r(&due, &utc);
    for (AutoPollTime& entry : b.autoPollTimes) entry = AutoPollTime{};
    b.autoPollTimes[0].enabled = 1;
    b.autoPollTimes[0].time.wHour = static_cast<uint16_t>(utc.tm_hour);
    b.autoPollTimes[0].time.wMinute = static_cast<uint16_t>(utc.tm_min);
    b.autoPollTimes[0].time.wSecond = static_cast<uint16_t>(utc.tm_sec);
  });
  FolderWatch data(Data(""));
  Start();
  // Quiet Test (255 on the wire) to the all-call address, at every RTU.
  auto quietTest = [](uint32_t n) {
    return [n](const SimFrame& f) {
      return f.Valid() && f.kind() == 16 && f.info.size() > 1 && f.info[1] == 255 && f.destination == 300 &&
             f.rtu == n;
    };
  };
  for (uint32_t n = 1; n <= kRtus; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(tcp_->WaitForFrames(1, quietTest(n), kWaitMs)) << Output();
  }
  const auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(tcp_->CountFrames([](const SimFrame& f) { return f.kind() == 12; }), 0u);

  // The last-activation record names the quiet test (kept as 254) for the
  // configured RTUs only; the others keep "none" from the start-up.
  std::string image;
  EXPECT_TRUE(data.WaitUntil([&] {
    return platform::ReadWholeFile(Data("lastactivation.dat"), image) && image.size() == kLastActivationFileSize &&
           static_cast<uint8_t>(image[kLastActivationLastCode]) == 254;
  })) << Output();
  ASSERT_EQ(image.size(), kLastActivationFileSize);
  for (uint32_t n = 1; n <= kRtus + 2; ++n) {
    EXPECT_EQ(static_cast<uint8_t>(image[kLastActivationCodes + n - 1]), n <= kRtus ? 254 : 0xFF) << n;
  }

  // The follow-up poll of all RTUs comes 25 seconds later.
  ASSERT_TRUE(tcp_->WaitForFrames(1, PollTo(1, 1), kWaitMs)) << Output();
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::seconds(20));
  StopAndCheck();
}

}  // namespace
