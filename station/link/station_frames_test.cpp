#include "station/link/station_frames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "station/link/link_service_hooks.h"
#include "station/link/link_test_station.h"
#include "station/logs/command_time_check.h"

namespace link_test {
namespace {

using Bytes = std::vector<uint8_t>;

// What the link asked of the services above it.
struct ServiceCalls {
  int watchdogReloads = 0;
  int commandLogShown = 0;
  std::vector<uint32_t> stagingLengths;
  std::vector<std::pair<uint32_t, uint32_t>> switchInputs;  // input code, station
  std::function<void()> onCommandLogShown;  // a look at the station while a frame is handled
};
ServiceCalls g_calls;
const std::set<uint32_t> kKeyPeers = {905, 906};

const LinkServiceHooks kTestHooks = [] {
  LinkServiceHooks h{};
  h.handleSwitchInput = [](uint32_t code, uint32_t rtu) { g_calls.switchInputs.emplace_back(code, rtu); };
  h.updateStagingStates = [](const uint8_t*, uint32_t length) { g_calls.stagingLengths.push_back(length); };
  h.reloadWatchdog = [] { ++g_calls.watchdogReloads; };
  h.showCommandLogWindow = [] {
    ++g_calls.commandLogShown;
    if (g_calls.onCommandLogShown) g_calls.onCommandLogShown();
  };
  h.isKeyPeer = [](uint32_t station) { return kKeyPeers.count(station) != 0; };
  return h;
}();

class StationFramesTest : public LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    g_calls = {};
    SetLinkServiceHooks(&kTestHooks);
    RegisterCommandTimeCheck();
    SetChannel(0, kChannelIpLink);  // what the station sends shows up at the IP link window
    OpenWindow(LinkWindow::kIpLink1, &ip_);
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
  }
  void TearDown() override {
    if (sim_ != nullptr) InitUdpChannel(0);
    SetCommandTimeCheck(nullptr);
    SetLinkServiceHooks(nullptr);
    LinkStation::TearDown();
  }
  void Deliver(const std::string& bytes, uint32_t channel = 0) {
    Receive(channel, bytes);
    ServeChannel(channel);
  }
  // The local time now plus the given seconds.
  SYSTEMTIME LocalIn(int64_t seconds) {
    const int64_t utc = UnixTimeNow();
    return platform::SystemTimeFromUnix(utc + clock_.LocalOffsetSeconds(utc) + seconds);
  }
  static Bytes TimePoll(const SYSTEMTIME& t) {
    return {12, ToBcd(t.wMinute), ToBcd(t.wHour), ToBcd(t.wDay), ToBcd(t.wMonth), 0, ToBcd(t.wSecond),
            ToBcd(t.wYear % 100)};
  }
  static Bytes Activation(uint8_t function, const SYSTEMTIME& t) {
    return {16, function, ToBcd(t.wMinute), ToBcd(t.wHour), ToBcd(t.wDay), ToBcd(t.wMonth), ToBcd(t.wSecond),
            ToBcd(t.wYear % 100)};
  }
  // Channel 4 in UDP mode, its broadcast address a simulator endpoint that
  // records what the station sends to stations (its acknowledgements).
  void CatchAcks() {
    sim_ = MakeUdpSimulator();
    const uint16_t shared = sim_->AddSharedEndpoint();
    SetIni("system", "broadcast_ip4", ("127.0.0.1:" + std::to_string(shared)).c_str());
    SetChannel(3, kChannelUdp);
    base_->channelPort[3] = testing_support::FreeLoopbackPort(SOCK_DGRAM);
    InitUdpChannel(1);
    OpenUdpChannel(nullptr, 3);
  }
  // The frames the endpoint got, once count have come and every send is done.
  std::vector<testing_support::SimFrame> Acks(size_t count) {
    EXPECT_TRUE(sim_->WaitForFrames(count));
    InitUdpChannel(0);
    InitUdpChannel(1);
    return sim_->Frames();
  }

  std::vector<Received> ip_;
  std::unique_ptr<testing_support::RtuSimulator> sim_;
};

TEST_F(StationFramesTest, TimePollsAnswerReloadAndSetTheClockAsThePartSays) {
  struct Case {
    const char* what;
    uint32_t source, destination;
    uint8_t secondChannelMode;
    bool reload, answered, clockSet;
  };
  const Case cases[] = {
      {"to this station, channel 2 a controller line", 905, 901, kChannelNq4100Serial, true, false, true},
      {"to this station", 905, 901, kChannelDisabled, true, true, true},
      {"to an RTU, from a key peer", 905, 5, kChannelDisabled, false, false, true},
      {"to an RTU, from another station", 950, 5, kChannelDisabled, false, false, false},
  };
  CatchAcks();
  std::vector<uint32_t> answered;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_calls = {};
    SetChannel(1, c.secondChannelMode);
    const int64_t before = UnixTimeNow();
    Deliver(RtuFrame(c.source, c.destination, TimePoll(LocalIn(30 * 60))));
    EXPECT_EQ(g_calls.watchdogReloads, c.reload ? 1 : 0);
    if (c.answered) answered.push_back(c.source);
    const int64_t moved = UnixTimeNow() - before;
    EXPECT_EQ(moved >= 29 * 60 && moved <= 31 * 60, c.clockSet) << moved;
    clock_.SetUtc(before);
  }
  const auto acks = Acks(answered.size());
  ASSERT_EQ(acks.size(), answered.size());
  for (size_t i = 0; i < acks.size(); ++i) {
    EXPECT_EQ(acks[i].destination, answered[i]);
    ASSERT_FALSE(acks[i].info.empty());
    EXPECT_EQ(acks[i].info[0], 11);  // the acknowledgement with the station's time
  }
  EXPECT_NE(ErrorLog().find("clock not taken from station 950: not a key peer"), std::string::npos);
  EXPECT_NE(ErrorLog().find("clock set from station 905"), std::string::npos);
  // Each poll to an RTU is logged for it, from the station that sent it.
  EXPECT_EQ(SystemLogTexts("Poll Request905").size(), 3u);
  EXPECT_EQ(SystemLogTexts("Poll Request950").size(), 1u);
}

TEST_F(StationFramesTest, ClockFollowsAStationOnlyWithinTheRule) {
  struct Case {
    int64_t offsetSeconds;  // of the poll against the local clock
    bool utcMode;
    size_t length;  // of the poll's information field
    bool set;
  };
  const Case cases[] = {
      {-121 * 60, false, 8, false},  // too far behind: kept
      {-119 * 60, false, 8, true},
      {-(120 * 60 + 59), false, 8, true},  // 120 whole minutes
      {10 * 3600, false, 8, true},   // ahead by any amount
      {10 * 3600, true, 8, false},   // a station in UTC mode keeps its clock
      {3600, false, 7, false},       // no second and year: no valid time
  };
  clock_.SetLocalOffset(3600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offsetSeconds);
    UseUtcTime = c.utcMode ? 1 : 0;
    const int64_t before = UnixTimeNow();
    Bytes poll = TimePoll(LocalIn(c.offsetSeconds));
    poll.resize(c.length);
    Deliver(RtuFrame(906, 5, poll));
    const int64_t moved = UnixTimeNow() - before;
    if (c.set) {
      EXPECT_NEAR(static_cast<double>(moved), static_cast<double>(c.offsetSeconds), 1.0);
    } else {
      EXPECT_EQ(moved, 0);
    }
    clock_.SetUtc(before);
  }
}

TEST_F(StationFramesTest, StaleActivationsAreLoggedAndDoNotChangeTheLastActivation) {
  struct Case {
    bool utcMode;
    int64_t ageSeconds;
    bool stale;
  };
  const Case cases[] = {
      {true, 11 * 60, true},
      {true, 9 * 60, false},
      {false, 80 * 60, false},
      {false, 91 * 60, true},
  };
  clock_.SetLocalOffset(2 * 3600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ageSeconds);
    ClearLastActivationImage();
    UseUtcTime = c.utcMode ? 1 : 0;
    SYSTEMTIME stamp = LocalIn(-c.ageSeconds);
    if (c.utcMode) {
      const int64_t utc = UnixTimeNow() - c.ageSeconds;
      stamp = platform::SystemTimeFromUnix(utc);
    }
    Deliver(RtuFrame(905, 5, Activation(7, stamp)));
    EXPECT_EQ(LastActivatedCode(5), c.stale ? 0 : 7);
    const std::vector<std::string> logged = SystemLogTexts("Act");
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back().find("Out of Sync") != std::string::npos, c.stale) << logged.back();
  }
  EXPECT_EQ(g_calls.commandLogShown, 4);
  EXPECT_EQ(g_calls.stagingLengths.size(), 4u);
}

TEST_F(StationFramesTest, ATicksActivationsReachTheLastActivationFileOnceWithTheLastValue) {
  const std::string path = data_.File("lastactivation.dat");
  const auto fileCode = [&] {
    std::string bytes;
    platform::ReadWholeFile(path, bytes);
    return bytes.size() == kLastActivationFileSize ? static_cast<uint8_t>(bytes[kLastActivationCodes + 4]) : -1;
  };
  std::vector<std::pair<int, int>> seen;  // RTU 5's code in the image and in the file, frame by frame
  g_calls.onCommandLogShown = [&] { seen.emplace_back(LastActivatedCode(5), fileCode()); };
  const SYSTEMTIME now = LocalIn(0);
  for (uint8_t function : {3, 5, 7}) Receive(0, RtuFrame(905, 5, Activation(function, now)));
  ServeChannel(0);  // one tick takes the three
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{3, -1}, {5, -1}, {7, -1}}));
  EXPECT_EQ(fileCode(), 7);
  ClearLastActivationImage();
  ASSERT_TRUE(LoadLastActivationImage());  // what the next start reads
  EXPECT_EQ(LastActivatedCode(5), 7);

  // Ticks that store nothing leave the file as it is, unwritten.
  const auto written = std::filesystem::last_write_time(path);
  Deliver(RtuFrame(905, 5, {9, 1}));  // start listen: logged, not stored
  ServeChannel(0);
  EXPECT_EQ(std::filesystem::last_write_time(path), written);
  EXPECT_EQ(fileCode(), 7);
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(StationFramesTest, LongActivationsTakeTheirSecondAndYearFromBytes26And27) {
  const SYSTEMTIME now = LocalIn(0);
  for (size_t length : {27u, 28u}) {
    Bytes info = Activation(7, now);
    info[7] = ToBcd(19);  // a year that lies far off at bytes 6 and 7
    info.resize(28, 0);
    info[26] = ToBcd(now.wSecond);
    info[27] = ToBcd(now.wYear % 100);
    info.resize(length);
    DecodedLinkFrame frame{};
    std::memcpy(frame.info, info.data(), info.size());
    frame.info[27] = ToBcd(now.wYear % 100);  // beyond the length of the shorter one: read as 0
    frame.infoLength = static_cast<int32_t>(length);
    SYSTEMTIME stamp{};
    const int32_t stale = CheckCommandTimeStamp(&frame, 0, &stamp);
    EXPECT_EQ(stale, length == 27 ? 1 : 0) << length;
    EXPECT_EQ(stamp.wYear, length == 27 ? 2019 : now.wYear);
  }
  // A kind without a stamp is never stale; a bit-map activation whose stamp
  // lies beyond its length reads as year 2000.
  DecodedLinkFrame frame{};
  frame.info[0] = 17;
  frame.infoLength = 1;
  SYSTEMTIME stamp{1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(CheckCommandTimeStamp(&frame, 0, &stamp), 0);
  EXPECT_EQ(stamp.wYear, 0);
  frame.info[0] = 18;
  frame.info[91] = 0x26;
  frame.infoLength = 30;
  EXPECT_EQ(CheckCommandTimeStamp(&frame, 0, &stamp), 1);
  EXPECT_EQ(stamp.wYear, 2000);
}

TEST_F(StationFramesTest, CommandsOverTheIpServerAreRequeuedByTheForwardingOptions) {
  SetChannel(1, kChannelSerial);  // the station's own radio channel
  struct Case {
    const char* what;
    uint32_t source, destination;
    bool allCallZone, individual;
    uint8_t channelMask;
    bool queued;
  };
  const Case cases[] = {
      {"zone 305", 905, 305, true, false, 0, true},
      {"RTU 12", 905, 12, true, false, 0, false},
      {"RTU 12 forwarded", 905, 12, false, true, 0, true},
      {"RTU 12 off its radio channel", 905, 12, false, true, 0x02, false},
      {"zone 305 from a station that is no key peer", 950, 305, true, true, 0, false},
      {"zone 305 from this station", 901, 305, true, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetLinkState();
    base_->forwardAllCallZone = c.allCallZone ? 1 : 0;
    base_->forwardIndividual = c.individual ? 1 : 0;
    EditRecord(12, [&](RtuRecord& r) { r.channelMask = c.channelMask; });
    Deliver(RtuFrame(c.source, c.destination, Activation(7, LocalIn(0))));
    ASSERT_EQ(Count(), c.queued ? 1u : 0u);
    if (c.queued) {
      EXPECT_EQ(Entry(0).forwarded, 1);
      EXPECT_EQ(Entry(0).destination, c.destination);
      EXPECT_EQ(Info(0), Activation(7, LocalIn(0)));
    }
  }
  EXPECT_NE(ErrorLog().find("command not forwarded from station 950: not a key peer"), std::string::npos);
}

TEST_F(StationFramesTest, HeardRtuFramesReachTheOtherStationsInPieces) {
  SetChannel(0, kChannelSerial);
  std::vector<Received> second;
  OpenWindow(LinkWindow::kIpLink2, &second);
  const std::string frame = RtuFrame(5, 901, Bytes(700, 0x44));
  Deliver(frame);
  EXPECT_TRUE(ip_.empty());  // forward_incoming is off
  SetIni("system", kForwardIncomingKey, "1");
  ClearDuplicateFilter();
  Deliver(frame);
  for (const auto* link : {&ip_, &second}) {
    ASSERT_EQ(link->size(), 2u);
    EXPECT_EQ((*link)[0].bytes.size(), 500u);
    EXPECT_EQ((*link)[0].bytes + (*link)[1].bytes, frame);  // enciphered again with the same key
  }
  std::vector<uint32_t> expected;
  for (uint32_t n = 900; n <= 998; ++n) {
    if (n != 901) expected.push_back(n);
  }
  std::vector<uint32_t> listed(IpLinkDestinationList, IpLinkDestinationList + expected.size() + 1);
  expected.push_back(0);
  EXPECT_EQ(listed, expected);
}

TEST_F(StationFramesTest, OtherKindsLogTheirEventsAndReachTheirServices) {
  CatchAcks();
  Deliver(RtuFrame(905, 902, {48, 4}));  // another station's: not for this one
  Deliver(RtuFrame(905, 901, {48, 3}));  // a switch input addressed to this station
  EXPECT_EQ(g_calls.switchInputs, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 905}}));
  const auto acks = Acks(1);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].destination, 905u);
  EXPECT_TRUE(acks[0].info.empty());  // an acknowledgement without time

  Deliver(RtuFrame(905, 5, {4, 0}));    // public-address talk
  EXPECT_EQ(LastActivatedCode(5), 245);
  Deliver(RtuFrame(905, 5, {9, 1}));    // start listen
  Deliver(RtuFrame(905, 5, {32, 0x21}));  // staging
  Deliver(RtuFrame(905, 5, {33, 0x12}));  // staging with a bit map
  EXPECT_EQ(g_calls.commandLogShown, 2);
  EXPECT_EQ(g_calls.stagingLengths.size(), 2u);
  const std::vector<LoggedRecord> logged = SystemLogRecords();
  std::vector<std::pair<uint8_t, std::string>> seen;
  for (const LoggedRecord& r : logged) seen.emplace_back(r.event, r.source);
  EXPECT_EQ(seen, (std::vector<std::pair<uint8_t, std::string>>{{16, "005"}, {16, "005"}, {65, "005"}, {65, "DZ"}}));
}

}  // namespace
}  // namespace link_test
