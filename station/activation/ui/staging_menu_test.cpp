#include "station/activation/ui/staging_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "station/activation/ui/alert_assist_wizard_test_support.h"
#include "station/link/link_frame.h"

namespace activation_test {
namespace {

using alert_assist_ui::OpenStagingMenu;
using testing_support::ScriptedUi;

constexpr uint8_t kRedPattern = 0x02 | 0x10;  // "01xx": position 0 off, 1 on

class StagingMenuTest : public WizardStation {
 protected:
  void WriteMenu(std::vector<std::string> more = {}) {
    std::vector<std::string> lines = {"[Staging]",
                                      "ButtonName1=North;3",
                                      "ButtonRTU1=3",
                                      "ButtonName2=South",
                                      "ButtonRTU2=7",
                                      "ButtonColor29=_LTGRAY;_BLACK;off.bmp;0000",
                                      "ButtonColor27=_GREEN;_BLACK;green.bmp;1xxx",
                                      "ButtonColor28=_RED;_BLACK;red.bmp;01xx",
                                      "ButtonColor35=_YELLOW;_BLACK;yellow.bmp;xx1x"};
    lines.insert(lines.begin() + 1, more.begin(), more.end());  // the first of a key counts
    WriteAlertAssist(lines);
  }
  void RunMenu() {
    RunScript([this] { result_ = StagingDialogProc(MainWindow); });
  }
  // The staging commands queued from entry first on.
  std::vector<Frame> StagingFrames(size_t first = 0) {
    std::vector<Frame> out;
    const std::vector<Frame> all = Frames();
    for (size_t i = first; i < all.size(); ++i) {
      if (all[i].kind == 32 || all[i].kind == 33) out.push_back(all[i]);
    }
    return out;
  }
  int32_t result_ = -1;
};

TEST_F(StagingMenuTest, SendGivesOneCommandPerRtuOrOneToTheGroupRecordUnderDynamicZoning) {
  struct Case {
    bool dynamicZoning;
    std::vector<Frame> frames;
  };
  const Case cases[] = {
      {false, {{32, kRedPattern, 3}, {32, kRedPattern, 7}}},
      {true, {{33, kRedPattern, 999}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dynamicZoning);
    const size_t first = Count();
    base_->dynamicZoning = c.dynamicZoning ? 1 : 0;
    WriteMenu();
    ui_.Queue(ScriptedUi::Answer::Button(IDOK));
    bool blinking = false, shown = false;
    Press(1);
    Press(2);
    Press(28);  // Red
    Step([&] {
      blinking = OpenStagingMenu()->Button(1).blinking && OpenStagingMenu()->Button(2).pending == 2;
      SendMessage(OpenHandle(), WM_COMMAND, alert_assist_ui::kFirstButtonId + 32, 0);
    });
    Step([&] {
      const auto& b = OpenStagingMenu()->Button(1);
      shown = !b.blinking && b.actual == 2 && b.picture == "red.bmp";
      SendMessage(OpenHandle(), WM_COMMAND, alert_assist_ui::kFirstButtonId + 33, 0);
    });
    RunMenu();
    EXPECT_EQ(result_, 33);
    EXPECT_TRUE(blinking);
    EXPECT_TRUE(shown);
    EXPECT_EQ(StagingFrames(first), c.frames);
    EXPECT_EQ(LinkStation::Record(3).stagingState, kRedPattern);
    EXPECT_EQ(LinkStation::Record(7).stagingState, kRedPattern);
    if (c.dynamicZoning) {
      ASSERT_EQ(Count(), first + 1);
      EXPECT_EQ(Entry(static_cast<uint32_t>(first)).rtuMap.bytes[0], 0x20 | 0x02);  // RTUs 3 and 7
    }
  }
}

TEST_F(StagingMenuTest, ADeselectedPendingButtonStopsBlinkingAndSendsNothing) {
  WriteMenu();
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  bool restored = false;
  Press(1);
  Press(2);
  Press(28);
  Press(1);  // deselected
  Step([&] {
    const auto& b = OpenStagingMenu()->Button(1);
    restored = !b.blinking && !b.selected && b.pending == b.actual && b.actual == 0;
    SendMessage(OpenHandle(), WM_COMMAND, alert_assist_ui::kFirstButtonId + 32, 0);
  });
  Press(34);
  RunMenu();
  EXPECT_EQ(result_, 34);
  EXPECT_TRUE(restored);
  EXPECT_EQ(StagingFrames(), (std::vector<Frame>{{32, kRedPattern, 7}}));
  EXPECT_EQ(LinkStation::Record(3).stagingState, 0);
}

TEST_F(StagingMenuTest, SendWithNothingSelectedSaysSoAndCancelSendsNothing) {
  WriteMenu();
  Press(32);  // nothing selected
  Press(1);
  Press(32);  // the question, cancelled (the safe default)
  Press(33);
  RunMenu();
  EXPECT_TRUE(Asked(359));
  EXPECT_TRUE(Asked(567));
  EXPECT_TRUE(StagingFrames().empty());
}

// A kind-32 frame heard for RTU 260 refreshes the button of RTU 260 only.
TEST_F(StagingMenuTest, AHeardStagingFrameRefreshesOnlyItsRtusButton) {
  FillStation(300);
  GroupAddressBase = 900;
  WriteMenu({"ButtonRTU1=260", "ButtonRTU2=4"});
  uint32_t before1 = 0, before2 = 0, after1 = 0, after2 = 0;
  int32_t actual1 = -1;
  Step([&] {
    before1 = OpenStagingMenu()->PictureChanges(1);
    before2 = OpenStagingMenu()->PictureChanges(2);
    const std::vector<uint8_t> frame = Plain(RtuFrame(905, 260, {32, kRedPattern}, {}, false));
    UpdateStagingStates(frame.data(), static_cast<uint32_t>(frame.size()));
    platform::PumpMessages();
    after1 = OpenStagingMenu()->PictureChanges(1);
    after2 = OpenStagingMenu()->PictureChanges(2);
    actual1 = OpenStagingMenu()->Button(1).actual;
    SendMessage(OpenHandle(), WM_COMMAND, alert_assist_ui::kCloseCommand, 0);
  });
  RunMenu();
  EXPECT_EQ(after1, before1 + 1);
  EXPECT_EQ(after2, before2);
  EXPECT_EQ(actual1, 2);
}

// The siren status decoder posts the reply's staging byte the same way.
TEST_F(StagingMenuTest, AStagingNoticeRepaintsItsButton) {
  WriteMenu();
  int32_t actual = -1;
  Step([&] {
    PostToLinkWindow(LinkWindow::kStaging, WM_USER + 4, 7, 0x04);  // Yellow
    platform::PumpMessages();
    actual = OpenStagingMenu()->Button(2).actual;
    SendMessage(OpenHandle(), WM_COMMAND, alert_assist_ui::kCloseCommand, 0);
  });
  RunMenu();
  EXPECT_EQ(actual, 3);
  EXPECT_EQ(StagingWindow(), nullptr);
}

TEST_F(StagingMenuTest, Timeout25ClosesAfterFiveSeconds) {
  WriteMenu({"Timeout=25"});
  Seconds(5, 200);
  RunMenu();
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(shown_.size(), 25u);
  EXPECT_FALSE(leftOpen_);
  EXPECT_EQ(Sounds("keypress"), 5u);
}

TEST_F(StagingMenuTest, ActivationAppliesTheSelectedButtonsKeysAndConfirms) {
  WriteMenu({"ButtonName30=Muster", "ButtonNextScreen30=activation", "ButtonFunction30=7", "ButtonSites1=I3",
             "ButtonSites2=I7"});
  ui_.SetDefault(ScriptedUi::Answer::Button(IDOK));
  Press(1);
  Press(30);
  Press(33);
  RunMenu();
  std::vector<uint32_t> destinations;
  for (const Frame& f : Frames()) {
    if (f.kind == 16) destinations.push_back(f.destination);
  }
  EXPECT_EQ(destinations, std::vector<uint32_t>{3});
  // Confirmed and logged under button 30's name.
  ASSERT_FALSE(ui_.Questions().empty());
  EXPECT_EQ(ui_.Questions()[0].text, std::u16string(u_strings[358]) + u": Muster");
  const std::vector<std::u16string> log = NewLogLines();
  EXPECT_NE(std::find(log.begin(), log.end(), std::u16string(u_strings[16]) + u": Muster"), log.end());
}

TEST_F(StagingMenuTest, PollAsksEveryRtuOfTheMenu) {
  WriteMenu();
  Press(31);
  Press(33);
  RunMenu();
  std::vector<uint32_t> polled;
  for (const Frame& f : Frames()) polled.push_back(f.destination);
  EXPECT_EQ(polled, (std::vector<uint32_t>{3, 7}));
}

}  // namespace
}  // namespace activation_test
