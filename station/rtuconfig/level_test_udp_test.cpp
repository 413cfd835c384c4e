// The level test over a real UDP channel to simulated RTUs on loopback: the
// frame reaches the tested unit, its kind-21 reply travels the receive path
// to the registered handler and shows its level; a reply that answers no
// pending test shows nothing; an unanswered test fails the tested RTU.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "station/core/rtu_map_state.h"
#include "station/link/link_encryption.h"
#include "station/rtuconfig/level_test_station.h"

namespace {

using testing_support::RtuSimulator;
using testing_support::SimBytes;
using testing_support::SimFrame;

class LevelTestOverUdp : public LevelTestStation {
 protected:
  void TearDown() override {
    InitUdpChannel(0);
    sim_.reset();
    LoadAesLibrary(0);
    LevelTestStation::TearDown();
  }
  // Unit n answers a level test with a reply of that level byte.
  static RtuSimulator::Behavior Answering(uint8_t level) {
    RtuSimulator::Behavior b;
    b.requestReplies[kLevelTestKind] = {SimBytes{kLevelReplyKind, 0, 0, 0, 0, level}};
    return b;
  }
  size_t LevelTestsAt(uint32_t n) {
    return sim_->CountFrames([n](const SimFrame& f) { return f.Valid() && f.kind() == kLevelTestKind && f.rtu == n; });
  }

  std::unique_ptr<RtuSimulator> sim_;
};

TEST_F(LevelTestOverUdp, EachReplyShowsItsLevel) {
  sim_ = MakeUdpSimulator();
  const std::pair<uint32_t, uint8_t> units[] = {{12, 240}, {13, 24}, {14, 120}};
  for (const auto& [n, level] : units) AddSimulatedRtu(*sim_, n, Answering(level));
  OpenUdpChannelTo(*sim_);
  for (const auto& [n, level] : units) {
    ASSERT_EQ(StartLevelTest(nullptr, u"", platform::Utf8ToU16(std::to_string(n))), LevelTestOutcome::kQueued);
  }
  EXPECT_TRUE(RunUntilAnswered([&] { return Count() == 0 && shown_.size() == 3; }));
  EXPECT_EQ(shown_, (std::vector<std::u16string>{u"-3.0", u"17.0", u" 3.0"}));
  for (const auto& unit : units) {
    const uint32_t n = unit.first;
    EXPECT_EQ(LevelTestsAt(n), 1u) << n;
    EXPECT_EQ(ReadRtuMapEntry(n - 1).commFail, 0) << n;
  }
  const std::vector<SimFrame> frames = sim_->Frames();
  for (const SimFrame& f : frames) {
    if (f.kind() != kLevelTestKind || f.rtu != 12) continue;
    EXPECT_EQ(f.destination, 12u);
    EXPECT_EQ(f.source, 901u);
    EXPECT_TRUE(f.relays.empty());
  }
}

TEST_F(LevelTestOverUdp, ARelayedTestCarriesTheSourceRouteAndIsAnsweredInAesMode) {
  ASSERT_TRUE(platform::WriteIniString(kEncryptionSection, kModeKey, "aes", MainIniPath()));
  std::string key;
  for (int i = 0; i < 32; ++i) key += (i ? "-" : "") + std::to_string((i * 37 + 11) % 256);
  ASSERT_TRUE(platform::WriteIniString(kEncryptionSection, kKeyKey, key.c_str(), MainIniPath()));
  AesModeFlag = 1;
  ASSERT_EQ(LoadAesLibrary(1), 1);
  testing_support::SimLinkSettings link;
  link.keyText = key;
  link.aes = true;
  link.securityCode = 0x1234;
  SetIni(kIpChannelSection, kRadioAdapterKey, "ossary-no-such-adapter");
  sim_ = std::make_unique<RtuSimulator>(RtuSimulator::Transport::kUdp, link);
  EditRecord(5, [](RtuRecord& r) {
    std::memset(r.relayRoute1, 0, sizeof r.relayRoute1);
    std::strcpy(r.relayRoute1[0], "007");
    std::strcpy(r.relayRoute1[1], "009");
  });
  AddSimulatedRtu(*sim_, 12, Answering(24));
  OpenUdpChannelTo(*sim_);
  ASSERT_EQ(StartLevelTest(nullptr, u"5", u"12"), LevelTestOutcome::kQueued);
  // The whole frame, as a radio line carries it, read by the simulator's own decoder.
  const OutgoingQueueEntry& e = Entry(0);
  SimBytes body(e.frame + 3, e.frame + e.frameLength - 3);
  ASSERT_TRUE(testing_support::SimCipher(link, body, true));
  const SimFrame decoded = testing_support::DecodeSimFrame(link, body);
  EXPECT_TRUE(decoded.Valid());
  EXPECT_EQ(decoded.destination, 12u);
  EXPECT_EQ(decoded.source, 901u);
  EXPECT_EQ(decoded.relays, (std::vector<uint32_t>{7, 9, 5}));
  EXPECT_EQ(decoded.kind(), kLevelTestKind);

  EXPECT_TRUE(RunUntilAnswered([&] { return Count() == 0 && !shown_.empty(); }));
  EXPECT_EQ(shown_, std::vector<std::u16string>{u"17.0"});
  EXPECT_EQ(LevelTestsAt(12), 1u);
}

TEST_F(LevelTestOverUdp, AReplyToAnotherTestShowsNothingAndAnUnansweredTestFailsTheTestedRtu) {
  sim_ = MakeUdpSimulator();
  RtuSimulator::Behavior silent;
  silent.silent = true;
  AddSimulatedRtu(*sim_, 12, silent);
  OpenUdpChannelTo(*sim_);
  ASSERT_EQ(StartLevelTest(nullptr, u"", u"12"), LevelTestOutcome::kQueued);
  EXPECT_TRUE(RunUntilAnswered([&] { return LevelTestsAt(12) == 1; }));
  // RTU 13's level reply arrives while the test to 12 waits.
  Receive(0, RtuFrame(13, 901, {kLevelReplyKind, 0, 0, 0, 0, 24}));
  ServeChannel(0);
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(Count(), 1u);
  EXPECT_NE(ErrorLog().find("level reply from 013 dropped"), std::string::npos);

  for (int second = 0; second < 200 && Count() > 0; ++second) Run(1000);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(ReadRtuMapEntry(11).commFail, 1);
  EXPECT_TRUE(shown_.empty());
}

}  // namespace
