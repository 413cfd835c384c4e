// Switch inputs and staging over a real UDP channel to simulated RTUs on
// loopback, with the link reaching the activation through its service table
// as the program sets it up.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "station/activation/alert_assist_test_station.h"
#include "station/activation/staging_states.h"
#include "station/activation/switch_inputs.h"
#include "station/link/link_service_hooks.h"
#include "station/link/udp_channel.h"
#include "tests/support/rtu_simulator.h"

namespace activation_test {
namespace {

using testing_support::RtuSimulator;
using testing_support::SimFrame;

class AlertAssistOverUdp : public AlertAssistStation {
 protected:
  void SetUp() override {
    AlertAssistStation::SetUp();
    SetLinkServiceHooks(&hooks_);
    sim_ = MakeUdpSimulator();
    for (uint32_t n : {3u, 7u}) AddSimulatedRtu(*sim_, n);
    OpenUdpChannelTo(*sim_);
    SaveSettings();
  }
  void TearDown() override {
    InitUdpChannel(0);
    sim_.reset();
    SetLinkServiceHooks(nullptr);
    AlertAssistStation::TearDown();
  }
  size_t Activations(uint32_t rtu, uint8_t wire) {
    return sim_->CountFrames([&](const SimFrame& f) {
      return f.Valid() && f.destination == rtu && f.kind() == 16 && f.info.size() > 1 && f.info[1] == wire;
    });
  }

  const LinkServiceHooks hooks_{.handleSwitchInput = HandleSwitchInput, .updateStagingStates = UpdateStagingStates};
  std::unique_ptr<RtuSimulator> sim_;
};

// The receive tick's hand-over of a station's kind-48 report is called as
// the link calls it; the frame itself reaches it with the frames between
// stations.
TEST_F(AlertAssistOverUdp, AStationsSwitchInputActivatesItsFunctionWithoutAQuestion) {
  WriteSwitchInputs({"[NQ905-2]", "Function=7", "Sites=I3", "Activate=siren"});
  LinkServices()->handleSwitchInput(2, 905);
  ASSERT_TRUE(RunUntilAnswered([&] { return Activations(3, 6) > 0 && Count() == 0; }));
  EXPECT_EQ(Activations(3, 6), 1u);
  EXPECT_EQ(sim_->Sent(3), 1u);  // its acknowledgement
  EXPECT_TRUE(ui_.Questions().empty());
}

TEST_F(AlertAssistOverUdp, ATransmittedActivationSetsTheStagingValueOfItsRtu) {
  WriteUtf16File("rtu.ini", {"[RTU 007]", "Code06_Opcode01=38", "Code06_Opcode02=35"});
  ASSERT_EQ(Activate(Record(6, kDestinationRtu, 7)), 2u);  // code 5 on the wire
  ASSERT_TRUE(RunUntilAnswered([&] { return Activations(7, 5) > 0 && Count() == 0; }));
  EXPECT_EQ(LinkStation::Record(7).stagingState, 65);
  EXPECT_EQ(LinkStation::Record(3).stagingState, 0);
}

TEST_F(AlertAssistOverUdp, AStagingCommandWithAMapLeavesAsOneKind33FrameTo999) {
  RtuBitMap map{};
  RtuBitMapSet(map, 3);
  RtuBitMapSet(map, 7);
  ASSERT_EQ(SendStagingCommand(0, 0x12, &map), 1);
  const auto staging = [&] {
    return sim_->CountFrames([](const SimFrame& f) { return f.Valid() && f.destination == 999 && f.kind() == 33; });
  };
  ASSERT_TRUE(RunUntilAnswered([&] { return staging() > 0 && Count() == 0; }));
  for (const SimFrame& f : sim_->Frames()) {
    if (f.destination != 999) continue;
    ASSERT_EQ(f.info.size(), 66u);
    EXPECT_EQ(f.info[1], 0x12);
    EXPECT_EQ(f.info[2], 0x22);  // RTUs 3 and 7
  }
}

}  // namespace
}  // namespace activation_test
