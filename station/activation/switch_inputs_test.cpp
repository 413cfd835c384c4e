/*
 * Feeds input reports to HandleSwitchInput with a small nq_input.ini and checks the log lines, the
 * queued frames, the notifications and the shared selection. RunPosted lets a posted activation
 * run, and Run advances the time so that the timer set in SetUp counts the hold down. Tests that
 * need two separate rounds reset the inputs and the link state between them.
 */
#include "station/activation/switch_inputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/activation/alert_assist_test_station.h"

namespace activation_test {
namespace {

class SwitchInputsTest : public AlertAssistStation {
 protected:
  void SetUp() override {
    AlertAssistStation::SetUp();
    // The housekeeping second.
    SetTimer(mainWindow_, 77, 1000, [](HWND, UINT, UINT_PTR, DWORD) { WatchAlertAssistIni(); });
    // Takes away the lines logged during the set-up, so each test compares just its own.
    NewLogLines();
  }
  void TearDown() override {
    // The timer goes first, while the main window it belongs to still exists.
    KillTimer(mainWindow_, 77);
    AlertAssistStation::TearDown();
  }
};

TEST(SwitchInputNames, SectionsKeysAndActivateWords) {
  EXPECT_EQ(SwitchInputSection(5, 2), u"NQ005-2");
  EXPECT_EQ(SwitchInputSection(905, 12), u"NQ905-12");
  EXPECT_EQ(SwitchInputKeyName(ActionKey::kFunction), u"Function");
  EXPECT_EQ(SwitchInputKeyName(ActionKey::kBody), u"PlexnoteBody");
  EXPECT_EQ(SwitchInputKeyName(ActionKey::kExpires), u"ButtonPlexnoteExpires");
  EXPECT_EQ(SwitchInputKeyName(ActionKey::kDisplayText), u"ButtonDisplayText");
  struct Case {
    const char16_t* value;
    uint32_t mode;
  };
  // "siren,yes" gives 1 because "yes" counts as the first word alone, and the third word of
  // "siren,siren,plexnote" is not looked at.
  for (const Case c : {Case{u"Yes,siren", 3}, Case{u"siren,yes", 1}, Case{u"siren", 1}, Case{u"PLEXNOTE", 2},
                       Case{u"siren,plexnote", 3}, Case{u"siren,siren,plexnote", 1}, Case{u"no", 0}, Case{u"", 0}}) {
    EXPECT_EQ(SwitchInputActivateMode(c.value), c.mode) << platform::U16ToUtf8(c.value);
  }
}

TEST_F(SwitchInputsTest, OneInputActivatesAfterTheCallerReturnsWithoutAQuestion) {
  WriteSwitchInputs({"[NQ005-2]", "Function=7", "Sites=I5", "Activate=siren"});
  HandleSwitchInput(2, 5);
  EXPECT_EQ(NewLogLines(), (std::vector<std::u16string>{u"NQ-Input NQ005-2"}));  // at once
  EXPECT_EQ(Count(), 0u);                                                        // not inside the caller
  RunPosted();
  // Kind 16 to RTU 5, with function 7 sent as 6.
  EXPECT_EQ(Frames(), (std::vector<Frame>{{16, 6, 5}}));
  EXPECT_TRUE(ui_.Questions().empty());
  EXPECT_TRUE(NewLogLines().empty());  // unattended: no line of its own
  EXPECT_EQ(SwitchInputHold, kSwitchInputHoldSeconds);
}

TEST_F(SwitchInputsTest, InputsWithinTheHoldAddUpAndAfterItStartAfresh) {
  WriteSwitchInputs({"[NQ005-1]", "Function=7", "[NQ005-2]", "Sites=I5,I6", "Activate=siren"});
  HandleSwitchInput(1, 5);
  // One second short of the hold, so function 7 of the first input is still there when the second
  // adds the sites and activates.
  Run(29000);
  HandleSwitchInput(2, 5);
  RunPosted();
  EXPECT_EQ(Frames(), (std::vector<Frame>{{16, 6, 5}, {16, 6, 6}}));

  // Clears the queue and the hold, so the second round starts without the frames and the selection
  // of the first.
  ResetLinkState();
  ResetSwitchInputs();
  HandleSwitchInput(1, 5);
  // The timer ticks 31 times and the thirtieth tick empties the selection, so the second input
  // finds sites but no function.
  Run(31000);
  EXPECT_EQ(SwitchInputContext.selection.function, 0);  // emptied when the hold ran out
  HandleSwitchInput(2, 5);
  RunPosted();
  EXPECT_EQ(Count(), 0u);  // no function: ActivateRecord refuses the record
}

TEST_F(SwitchInputsTest, ResetEmptiesTheSelection) {
  WriteSwitchInputs({"[NQ005-1]", "Function=7", "Sites=I5", "[NQ005-3]", "Reset=yes", "[NQ005-4]", "Reset=Yes"});
  HandleSwitchInput(1, 5);
  // "Yes" does not reset, so function 7 from the first input has to survive until input 3 with
  // "yes".
  HandleSwitchInput(4, 5);  // the word keeps its case
  EXPECT_EQ(SwitchInputContext.selection.function, 7);
  HandleSwitchInput(3, 5);
  EXPECT_EQ(SwitchInputContext.selection.function, 0);
  EXPECT_EQ(SwitchInputContext.selection.destinationCount, 0);
}

TEST_F(SwitchInputsTest, AnInputTheFileDoesNotNameIsOnlyLogged) {
  WriteSwitchInputs({"[NQ005-2]", "Function=7", "Sites=I5", "Activate=siren"});
  // The first report has a known input code but another RTU, the second the right RTU but another
  // input. Both parts of the section name have to fit.
  HandleSwitchInput(2, 6);
  HandleSwitchInput(3, 5);
  RunPosted();
  EXPECT_EQ(NewLogLines(), (std::vector<std::u16string>{u"NQ-Input NQ006-2", u"NQ-Input NQ005-3"}));
  EXPECT_EQ(Count(), 0u);
  // The hold starts even though nothing was applied.
  EXPECT_EQ(SwitchInputHold, kSwitchInputHoldSeconds);
}

TEST_F(SwitchInputsTest, YesActivatesTheSirenAndSendsTheNotificationWithIt) {
  WriteSwitchInputs({"[NQ005-2]", "Function=7", "Sites=I5", "PlexnoteUser=ann", "Activate=Yes,siren"});
  // Discards calls noted before the input, so the count below is this activation's own.
  TakeNoticeCalls();
  HandleSwitchInput(2, 5);
  RunPosted();
  // "Yes" alone gives mode 3, siren and notification; the "siren" after it adds nothing new. One
  // input therefore yields one frame and one notification.
  EXPECT_EQ(Frames(), (std::vector<Frame>{{16, 6, 5}}));
  const NoticeCalls calls = TakeNoticeCalls();
  ASSERT_EQ(calls.massNotifications.size(), 1u);
  EXPECT_EQ(calls.massNotifications[0].subject, "NQ005-2");  // named after the section
}

}  // namespace
}  // namespace activation_test
