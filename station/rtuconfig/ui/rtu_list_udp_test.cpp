// The RTU list's poll and all-call commands and the Send Message to RTU
// buttons over a real UDP channel to simulated RTUs on loopback: the frames
// the units receive.
#include <gtest/gtest.h>

#include <QPushButton>
#include <algorithm>
#include <memory>
#include <string>

#include "station/rtuconfig/ui/parameter_dialogs.h"
#include "station/rtuconfig/ui/rtu_list_test_station.h"

namespace rtu_list_test {
namespace {

using testing_support::RtuSimulator;
using testing_support::SimFrame;

class RtuListOverUdp : public RtuListStation {
 protected:
  static constexpr uint32_t kUnits = 3;
  void SetUp() override {
    RtuListStation::SetUp();
    ASSERT_NO_FATAL_FAILURE(FillStation(kUnits));
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
    sim_ = MakeUdpSimulator();
    for (uint32_t n = 1; n <= kUnits; ++n) AddSimulatedRtu(*sim_, n);
    OpenUdpChannelTo(*sim_);
  }
  void TearDown() override {
    InitUdpChannel(0);
    sim_.reset();
    RtuListStation::TearDown();
  }
  // Runs the link until the units have received `frames` valid frames, then
  // drops what is still queued (the status replies are not awaited).
  void Drain(size_t frames) {
    EXPECT_TRUE(RunUntilAnswered([&] { return sim_->CountFrames([](const SimFrame& f) { return f.Valid(); }) >= frames; }));
    Run(200);
    PurgeNonActivationFrames();
  }
  // The valid frames the units received: (unit, destination, kind, info byte 1).
  std::vector<std::string> Received() {
    std::vector<std::string> out;
    for (const SimFrame& f : sim_->Frames()) {
      if (!f.Valid()) continue;
      out.push_back(std::to_string(f.rtu) + ":" + std::to_string(f.destination) + ":" + std::to_string(f.kind()) +
                    ":" + std::to_string(f.info.size() > 1 ? f.info[1] : 0));
    }
    sim_->ClearFrames();
    return out;
  }
  // The same in unit order: one all-call frame reaches every unit at once,
  // and the units' receptions interleave in any order.
  std::vector<std::string> ReceivedByUnit() {
    std::vector<std::string> out = Received();
    std::sort(out.begin(), out.end());
    return out;
  }

  std::unique_ptr<RtuSimulator> sim_;
};

TEST_F(RtuListOverUdp, PollAndAllCallCommandsReachTheUnits) {
  Grant(UserRight::kManualActivation);
  RtuListWindow* w = Open();
  SelectRtuListRow(1);
  SendMessage(w->Handle(), WM_COMMAND, kRtuListPollSelected, 0);
  Drain(1);
  EXPECT_EQ(Received(), (std::vector<std::string>{"2:2:12:0"}));  // a poll (kind 12) of RTU 2 alone
  SendMessage(w->Handle(), WM_COMMAND, kRtuListPollAll, 0);
  Drain(3);
  EXPECT_EQ(Received(), (std::vector<std::string>{"1:1:12:0", "2:2:12:0", "3:3:12:0"}));
  // The all-call activations (kind 16 to address 300) of function 51 and 52,
  // whose wire codes are 254 and 255, after the operator's confirmation.
  ui_.SetDefault(testing_support::ScriptedUi::Answer::Button(IDOK));
  SendMessage(w->Handle(), WM_COMMAND, kRtuListMasterResetAll, 0);
  Drain(3);
  EXPECT_EQ(ReceivedByUnit(), (std::vector<std::string>{"1:300:16:254", "2:300:16:254", "3:300:16:254"}));
  SendMessage(w->Handle(), WM_COMMAND, kRtuListQuietTestAll, 0);
  Drain(3);
  EXPECT_EQ(ReceivedByUnit(), (std::vector<std::string>{"1:300:16:255", "2:300:16:255", "3:300:16:255"}));
  ASSERT_EQ(ui_.Questions().size(), 2u);
  EXPECT_EQ(ui_.Questions()[0].text, u"About to Activate: Master Reset");
  EXPECT_EQ(ui_.Questions()[1].text, u"About to Activate: Quiet Test");
}

TEST_F(RtuListOverUdp, SendMessageButtonsGiveTheirFramesAndBaseUnitsOnlyThePoll) {
  EditRecord(3, [](RtuRecord& r) { std::strcpy(r.unitType, "BASE 900"); });
  struct Case {
    uint32_t index;
    int button;
    std::vector<std::string> frames;
  };
  const Case cases[] = {
      {0, rtu_dialogs::kClearCountersId, {"1:1:10:0"}},        // kind 10
      {0, rtu_dialogs::kGeneralParametersId, {"1:1:11:165"}},  // kind 11, then 0xA5
      {0, rtu_dialogs::kPollId, {"1:1:12:0"}},
      {2, rtu_dialogs::kClearCountersId, {}},  // refused for the base unit
      {2, rtu_dialogs::kGeneralParametersId, {}},
      {2, rtu_dialogs::kPollId, {"3:900:12:0"}},  // the base unit's poll goes to its address 900
  };
  for (const Case& c : cases) {
    SelectedRtu = c.index;
    rtu_dialogs::SendMessageDialog d;
    d.Button(c.button)->click();
    Drain(c.frames.size());
    EXPECT_EQ(Received(), c.frames) << c.index << " " << c.button;
  }
  EXPECT_EQ(ui_.Questions().size(), 2u);  // the two refusals
}

}  // namespace
}  // namespace rtu_list_test
