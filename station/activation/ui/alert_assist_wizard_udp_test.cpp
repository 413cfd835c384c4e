// The wizard and the staging menu over a real UDP channel to simulated RTUs
// on loopback: what the operator confirms reaches the field.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "station/activation/staging_states.h"
#include "station/activation/switch_inputs.h"
#include "station/activation/ui/alert_assist_wizard_test_support.h"
#include "station/link/link_service_hooks.h"
#include "station/link/udp_channel.h"
#include "tests/support/rtu_simulator.h"

namespace activation_test {
namespace {

using testing_support::RtuSimulator;
using testing_support::ScriptedUi;
using testing_support::SimFrame;

// Puts the wizard station on a real UDP channel with simulated RTUs 3 and 7, the only ones added,
// so the ini lines of these tests have to name those numbers. Heard then counts what arrived at
// the simulator.
class WizardOverUdp : public WizardStation {
 protected:
  void SetUp() override {
    WizardStation::SetUp();
    SetLinkServiceHooks(&hooks_);
    sim_ = MakeUdpSimulator();
    for (uint32_t n : {3u, 7u}) AddSimulatedRtu(*sim_, n);
    OpenUdpChannelTo(*sim_);
    // WizardStation::SetUp saved before the RTUs and the channel were set up, so the settings are
    // saved again.
    SaveSettings();
    // Every question is answered with OK, so the activations count as confirmed without queuing
    // answers.
    ui_.SetDefault(ScriptedUi::Answer::Button(IDOK));
  }
  // Undoes SetUp in reverse: the channel goes before the simulator it talks to, and the hooks are
  // cleared while hooks_, passed by address, still exists.
  void TearDown() override {
    InitUdpChannel(0);
    sim_.reset();
    SetLinkServiceHooks(nullptr);
    WizardStation::TearDown();
  }
  size_t Heard(uint32_t rtu, uint8_t kind, uint8_t byte1) {
    return sim_->CountFrames([&](const SimFrame& f) {
      // The size is tested before info[1] is read, so a shorter frame is not counted instead of
      // being read past its end.
      return f.Valid() && f.destination == rtu && f.kind() == kind && f.info.size() > 1 && f.info[1] == byte1;
    });
  }

  const LinkServiceHooks hooks_{.handleSwitchInput = HandleSwitchInput, .updateStagingStates = UpdateStagingStates};
  std::unique_ptr<RtuSimulator> sim_;
};

TEST_F(WizardOverUdp, AConfirmedSummaryReachesTheRtusTheLogTheMassNotificationAndThePublisher) {
  WriteAlertAssist({"[General]", "InitialScreen=Start 6ButtonScreen", "[Start 6ButtonScreen]", "ButtonName1=Fire",
                    "ButtonFunction1=6", "ButtonSites1=I3,I7", "ButtonPlexnoteGroup1=Staff",
                    "ButtonNextScreen1=Confirm Summary", "[Confirm Summary]", "ButtonName1=Activate",
                    "ButtonActivate1=yes,api", "ButtonNextScreen1=Exit"});
  TakeNoticeCalls();
  Press(1);
  Press(1);
  RunWizard();
  EXPECT_FALSE(leftOpen_);
  // Function 6 leaves as code 5 to both RTUs.
  ASSERT_TRUE(RunUntilAnswered([&] { return Heard(3, 16, 5) > 0 && Heard(7, 16, 5) > 0 && Count() == 0; }));
  const std::vector<std::u16string> log = NewLogLines();
  EXPECT_NE(std::find(log.begin(), log.end(), std::u16string(u_strings[16]) + u": Fire"), log.end());
  const NoticeCalls calls = TakeNoticeCalls();
  ASSERT_EQ(calls.massNotifications.size(), 1u);
  // Without a repeat key the text is sent once, as the button's name and its line break. The
  // published body below has two spaces where this text has CR LF.
  EXPECT_EQ(calls.massNotifications[0].text, "Fire\r\n");
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].body, "Fire  ");
}

TEST_F(WizardOverUdp, TheStagingMenusSendReachesTheRtusAsKind32Frames) {
  WriteAlertAssist({"[Staging]", "ButtonName1=North", "ButtonRTU1=3", "ButtonName2=South", "ButtonRTU2=7",
                    "ButtonColor28=_RED;_BLACK;red.bmp;01xx"});
  // Order matters: both RTUs are picked, then the colour, then 32 sends and 33 leaves the menu.
  Press(1);
  Press(2);
  Press(28);
  Press(32);
  Press(33);
  // The menu is opened directly, without a wizard run; RunScript still finds its window through
  // OpenStagingMenu.
  RunScript([] { StagingDialogProc(MainWindow); });
  constexpr uint8_t kRed = 0x12;
  ASSERT_TRUE(RunUntilAnswered([&] { return Heard(3, 32, kRed) > 0 && Heard(7, 32, kRed) > 0 && Count() == 0; }));
  // The wait above accepts one frame or more; these checks require exactly one per RTU.
  EXPECT_EQ(Heard(3, 32, kRed), 1u);
  EXPECT_EQ(Heard(7, 32, kRed), 1u);
}

}  // namespace
}  // namespace activation_test
