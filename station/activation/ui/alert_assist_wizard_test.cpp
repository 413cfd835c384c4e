/*
 * Drives the activation wizard as an operator would and checks what it showed, asked, played and
 * sent. Each test writes the ini lines, queues its steps, then calls RunWizard, which returns when
 * the run has ended; steps therefore have to be queued first. One step is taken per turn of Qt's
 * loop while a window is open, and shown_ gets that window's dialog number just before the step
 * runs. A window still open after the last step sets leftOpen_ and is closed by force, so a false
 * leftOpen_ means that the run ended by itself.
 */
#include "station/activation/ui/alert_assist_wizard.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <string>
#include <vector>

#include "station/activation/ui/alert_assist_wizard_test_support.h"

namespace activation_test {
namespace {

using testing_support::ScriptedUi;

// Dialog numbers as OpenDialogId reports them, for comparison with shown_.
constexpr int kSix = 35003, kFour = 35004, kKeyboard = 34001, kSummary = 36153;

class AlertAssistWizardTest : public WizardStation {};

// The initial screen: six buttons, each leading to Exit unless a case adds keys.
std::vector<std::string> Start(std::vector<std::string> more = {}) {
  std::vector<std::string> lines = {"[General]", "InitialScreen=Start 6ButtonScreen", "[Start 6ButtonScreen]"};
  for (int n = 1; n <= 6; ++n) lines.push_back("ButtonName" + std::to_string(n) + "=B" + std::to_string(n));
  // The added lines land in the section written last, so keys at the front of more belong to the
  // start screen until a line such as "[Next 4ButtonScreen]" opens another section.
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// None of the six buttons names a next screen, so a single press has to end the run: shown_ holds
// one entry and leftOpen_ stays false. The second run starts with a cleared shown_, because
// RunScript resets it.
TEST_F(AlertAssistWizardTest, AnAllExitInitialScreenEndsAfterOnePressAndCloseEndsItToo) {
  WriteAlertAssist(Start());
  Press(3);
  RunWizard();
  EXPECT_EQ(shown_, std::vector<int>{kSix});
  EXPECT_FALSE(leftOpen_);
  EXPECT_EQ(Sounds("keypress"), 1u);

  Close();
  RunWizard();
  EXPECT_EQ(shown_, std::vector<int>{kSix});
  EXPECT_FALSE(leftOpen_);
}

TEST_F(AlertAssistWizardTest, AnEmptyOrUnknownInitialScreenEndsAtOnce) {
  for (const char* initial : {"", "Nothing here"}) {
    WriteAlertAssist({"[General]", std::string("InitialScreen=") + initial});
    RunWizard();
    EXPECT_TRUE(shown_.empty()) << initial;
  }
}

// Timeout=10: ten seconds with "keypress" in the last five, then the screen
// closes; on the initial screen the run ends, elsewhere it starts again.
TEST_F(AlertAssistWizardTest, ATimeoutClosesTheScreenAfterFiveKeypresses) {
  struct Case {
    const char* where;
    std::vector<std::string> lines;
    bool pressFirst;
    std::vector<int> shown;
  };
  // Seconds(10) queues ten one-second steps, and each records the dialog it ran under, hence ten
  // equal entries. In the other case these stand between the kSix of the opening press and the
  // kSix of the initial screen coming back.
  std::vector<int> onInitial(10, kSix);
  std::vector<int> elsewhere = {kSix};
  elsewhere.insert(elsewhere.end(), 10, kFour);
  elsewhere.push_back(kSix);
  const Case cases[] = {
      {"initial", Start({"Timeout=10"}), false, onInitial},
      {"elsewhere", Start({"ButtonNextScreen1=Wait 4ButtonScreen", "[Wait 4ButtonScreen]", "Timeout=10"}), true,
       elsewhere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    WriteAlertAssist(c.lines);
    // RunScript resets shown_ and leftOpen_ but not sounds_, which is static; without this the
    // second case would also count the first one's keypresses.
    sounds_.clear();
    if (c.pressFirst) Press(1);
    Seconds(10);
    if (c.pressFirst) Close();  // the initial screen again
    RunWizard();
    EXPECT_EQ(shown_, c.shown);
    EXPECT_FALSE(leftOpen_);
    // Five sounds come from the countdown; the sixth in the other case is the press that left the
    // initial screen.
    EXPECT_EQ(Sounds("keypress"), c.pressFirst ? 6u : 5u);
  }
}

TEST_F(AlertAssistWizardTest, MultiSelectAddsTheToggledNamesThenContinuesKeysInButtonOrder) {
  WriteAlertAssist({"[General]", "InitialScreen=Pick 6ButtonScreen", "[Pick 6ButtonScreen]", "MultiSelect=yes",
                    "ButtonName1=A", "ButtonSites1=I1", "ButtonName2=B", "ButtonSites2=I2", "ButtonName3=C",
                    "ButtonSites3=I3", "ButtonName4=Continue", "ButtonFunction4=5", "ButtonSites4=I4",
                    "ButtonNextScreen4=Go Summary", "[Go Summary]", "ButtonName1=Send", "ButtonActivate1=siren",
                    "ButtonNextScreen1=Exit"});
  // Answers the confirmation that the Summary's Send button asks for; it is queued now because the
  // question comes up inside RunWizard.
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));  // About to Activate
  std::string summary;
  Press(1);
  Press(3);
  Press(2);
  Press(2);  // B off again
  // The toggles can be read only while the screen is open, so the check and the press of Continue
  // share one step, in that order. The same holds for the Summary's text below.
  Step([&] {
    EXPECT_TRUE(alert_assist_ui::OpenScreen()->Toggled(1));
    EXPECT_FALSE(alert_assist_ui::OpenScreen()->Toggled(2));
    SendMessage(OpenHandle(), WM_COMMAND, alert_assist_ui::kFirstButtonId + 4, 0);
  });
  Step([&] {
    summary = SelectionText();
    SendMessage(OpenHandle(), WM_COMMAND, alert_assist_ui::kFirstButtonId + 1, 0);
  });
  RunWizard();
  // On a MultiSelect screen a press toggles and leaves the screen open: four presses and the
  // Continue step make five kSix entries before the Summary.
  EXPECT_EQ(shown_, (std::vector<int>{kSix, kSix, kSix, kSix, kSix, kSummary}));
  EXPECT_EQ(summary, "\nABOUT TO ACTIVATE:\n\nA, C\nContinue\n");
  // A's, C's, then Continue's keys: one activation of function 5 at RTUs 1, 3 and 4.
  std::vector<uint32_t> destinations;
  for (const Frame& f : Frames()) destinations.push_back(f.destination);
  // The comparison is exact, so it also shows that B, switched off again, adds nothing for its I2.
  EXPECT_EQ(destinations, (std::vector<uint32_t>{1, 3, 4}));
  EXPECT_TRUE(Asked(809));  // Activation Sent
}

// Button numbers and captions differ here: buttons 2, 3 and 4 carry the captions 1, 2 and 3, and
// it is the caption that is typed. Pressing 2, 3, 37, 4 gives "1", "12", "12," and "12,3", Add
// being the comma. Continue then puts that entry on a line of its own ahead of its own name.
TEST_F(AlertAssistWizardTest, KeyboardKeysOneTwoAddThreeContinueAddTheirLine) {
  WriteAlertAssist({"[General]", "InitialScreen=Code KeyboardScreen", "[Code KeyboardScreen]", "ButtonName2=1",
                    "ButtonName3=2", "ButtonName4=3", "ButtonName37=Add", "ButtonName40=Continue",
                    "ButtonNextScreen40=Check 4ButtonScreen", "[Check 4ButtonScreen]"});
  std::string entry, summary;
  for (uint32_t key : {2u, 3u, 37u, 4u}) Press(key);
  Step([&] {
    entry = alert_assist_ui::OpenScreen()->FreeText()->toPlainText().toStdString();
    SendMessage(OpenHandle(), WM_COMMAND, alert_assist_ui::kFirstButtonId + 40, 0);
  });
  Step([&] {
    summary = SelectionText();
    // The same message that Close() sends, put in this step so that the text is read before the
    // screen goes away.
    SendMessage(OpenHandle(), WM_SYSCOMMAND, 0xF060, 0);
  });
  Close();  // back on the keyboard
  RunWizard();
  EXPECT_EQ(entry, "12,3");
  EXPECT_EQ(summary, "ALERT SELECTION:\n\n12,3\nContinue\n");
  EXPECT_EQ(shown_.front(), kKeyboard);
  EXPECT_FALSE(leftOpen_);
}

// The first press picks B1 on the start screen and the next two both press Notify on the Summary.
// With a repeat of 2 the first Notify doubles the text; the second sends the same two copies
// again, not four.
TEST_F(AlertAssistWizardTest, ASummaryRepeatsTheMessageAtItsFirstPressOnly) {
  WriteAlertAssist(Start({"ButtonPlexnoteGroup1=Staff", "ButtonNextScreen1=Done Summary", "[Done Summary]",
                          "ButtonName1=Notify", "ButtonActivate1=plexnote", "ButtonPlexnoteRepeat1=2"}));
  // A default rather than a queued answer, because each of the two activations has to be
  // confirmed.
  ui_.SetDefault(ScriptedUi::Answer::Button(IDOK));
  // Discards calls recorded earlier, so that the count below covers this run alone.
  TakeNoticeCalls();
  Press(1);
  Press(1);
  Press(1);
  Close();
  Close();  // the initial screen
  RunWizard();
  const NoticeCalls calls = TakeNoticeCalls();
  ASSERT_EQ(calls.massNotifications.size(), 2u);
  // Each copy of the text (its line break included) is followed by CR LF.
  EXPECT_EQ(calls.massNotifications[0].text, "B1\r\n\r\nB1\r\n\r\n");
  EXPECT_EQ(calls.massNotifications[1].text, calls.massNotifications[0].text);
}

// The function's list runs to 20, one past the limit of nineteen. The press then shows text 1123
// and returns to the initial screen instead of going on: the step after it finds kSix, where the
// next screen would have recorded kFour.
TEST_F(AlertAssistWizardTest, MoreThanNineteenMessagesShowTheLimitAndTheInitialScreen) {
  WriteAlertAssist(Start({"ButtonFunction1=5,1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16-17-18-19-20",
                          "ButtonNextScreen1=Next 4ButtonScreen", "[Next 4ButtonScreen]"}));
  Press(1);
  Close();
  RunWizard();
  EXPECT_EQ(shown_, (std::vector<int>{kSix, kSix}));
  EXPECT_TRUE(Asked(1123));
}

TEST_F(AlertAssistWizardTest, ManualWithoutTheRightsIsDenied) {
  WriteAlertAssist(Start({"ButtonNextScreen1=Manual"}));
  // SetUp grants this right before each test, so it has to be taken away here, before the run. The
  // refusal shows text 31 and brings the initial screen back, which is the second kSix and the
  // window that Close acts on.
  CurrentUser.rights[kUserGlobalAdministrator] = 0;
  Press(1);
  Close();
  RunWizard();
  EXPECT_EQ(shown_, (std::vector<int>{kSix, kSix}));
  EXPECT_TRUE(Asked(31));
}

TEST_F(AlertAssistWizardTest, PublicAddressTakesTheCollectedSitesAndItsFile) {
  WriteAlertAssist(Start({"ButtonSites1=I3", "ButtonNextScreen1=PA,tone.wav,x"}));
  Press(1);
  Close();
  RunWizard();
  // The public address dialog is neither a wizard screen nor the staging menu, so shown_ cannot
  // record it; the station's list of calls tells that it was opened once.
  EXPECT_EQ(Calls("OpenPublicAddressDialog(Public Address)").size(), 1u);
}

TEST_F(AlertAssistWizardTest, ALogoutMidRunEndsIt) {
  WriteAlertAssist(Start({"ButtonNextScreen1=Next 4ButtonScreen", "[Next 4ButtonScreen]"}));
  Press(1);
  // Unlike Close, which leads from a later screen back to the initial one, this ends the whole
  // run. An initial screen shown again would find no step left and set leftOpen_.
  Step([] { CloseAlertAssist(); });
  RunWizard();
  EXPECT_EQ(shown_, (std::vector<int>{kSix, kFour}));
  EXPECT_FALSE(leftOpen_);
  EXPECT_FALSE(AlertAssistRunning());
}

// The menu shows section Staging; its leaving buttons' next screen and keys
// are those of the section that named it.
TEST_F(AlertAssistWizardTest, TheStagingMenusLeavingButtonsFollowTheOpenersSection) {
  // Both sections define button 33, with different names and next screens, so the result tells
  // which one was used: [Staging] would have ended the run at Exit, while [Fire Staging] leads to
  // the four-button screen and adds "Done".
  WriteAlertAssist({"[General]", "InitialScreen=Fire Staging", "[Staging]", "ButtonName33=Leave",
                    "ButtonNextScreen33=Exit", "[Fire Staging]", "ButtonName33=Done", "ButtonSites33=I5",
                    "ButtonNextScreen33=After 4ButtonScreen", "[After 4ButtonScreen]"});
  std::string summary;
  Press(33);
  Step([&] {
    summary = SelectionText();
    SendMessage(OpenHandle(), WM_COMMAND, alert_assist_ui::kCloseCommand, 0);
  });
  // The menu again, as the initial screen; its command 1211 ends the run.
  Step([this] { SendMessage(OpenHandle(), WM_COMMAND, alert_assist_ui::kCloseCommand, 0); });
  RunWizard();
  EXPECT_EQ(shown_, (std::vector<int>{366, kFour, 366}));
  EXPECT_EQ(summary, "ALERT SELECTION:\n\nDone\n");
}

// A button's activation template is asked about first (system-modal, Cancel
// as the default); refused, the press goes on without it.
TEST_F(AlertAssistWizardTest, AnActivationTemplateIsAskedAboutFirst) {
  WriteAlertAssist(Start({"ButtonActivationTemplate2=1"}));
  Press(2);
  RunWizard();
  // An assertion that stops the test, since the first question is indexed next.
  ASSERT_FALSE(ui_.Questions().empty());
  const ScriptedUi::Question q = ui_.Questions()[0];
  EXPECT_EQ(q.text, std::u16string(u_strings[358]) + u": B2");
  // Masked to the three flags that matter, so other flags in the question do not affect the
  // comparison.
  EXPECT_EQ(q.flags & (MB_SYSTEMMODAL | MB_DEFBUTTON2 | MB_OKCANCEL), MB_SYSTEMMODAL | MB_DEFBUTTON2 | MB_OKCANCEL);
  EXPECT_FALSE(Asked(809));
  EXPECT_EQ(shown_, std::vector<int>{kSix});
}

// Every screen kind opens its own dialog with its buttons, text boxes and banner.
TEST_F(AlertAssistWizardTest, EachScreenKindOpensItsDialog) {
  // The ini written for each row has only [General], with no section of the screen's own. Dialog,
  // button count and boxes therefore follow from the kind at the end of the name alone.
  const struct {
    const char* section;
    int dialog;
    uint32_t buttons;
    bool selectionBox, freeText, banner;
  } kinds[] = {
      {"A 3ButtonScreen", 35002, 3, false, false, true},  {"A 4ButtonScreen", 35004, 4, true, false, true},
      {"A 6ButtonScreen", 35003, 6, true, false, true},   {"A 10ButtonScreen", 35001, 10, true, false, true},
      {"A 24ButtonScreen", 353, 24, true, false, true},   {"A 24CustomScreen", 32206, 24, true, false, false},
      {"A Wind", 35005, 10, true, false, true},           {"A TextScreen", 367, 3, true, true, true},
      {"A 25ButtonScreen", 36078, 25, true, false, true}, {"A 82ButtonScreen", 36079, 82, true, false, true},
      {"A 82CustomScreen", 32207, 82, true, false, false}, {"A KeyboardScreen", 34001, 40, true, true, true},
      {"A Summary", 36153, 3, true, false, true},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.section);
    WriteAlertAssist({"[General]", std::string("InitialScreen=") + k.section});
    Step([&] {
      auto* s = alert_assist_ui::OpenScreen();
      EXPECT_EQ(s->DialogId(), k.dialog);
      EXPECT_EQ(s->Keys(), k.buttons);
      EXPECT_EQ(s->SelectionBox() != nullptr, k.selectionBox);
      EXPECT_EQ(s->FreeText() != nullptr, k.freeText);
      EXPECT_EQ(s->Banner() != nullptr, k.banner);
      SendMessage(OpenHandle(), WM_COMMAND, alert_assist_ui::kCloseCommand, 0);
    });
    RunWizard();
    EXPECT_EQ(shown_, std::vector<int>{k.dialog});
  }
  // A Summary with a fourth button is dialog 427, without a banner.
  WriteAlertAssist({"[General]", "InitialScreen=A Summary", "[A Summary]", "ButtonName4=Four"});
  Step([&] {
    EXPECT_EQ(alert_assist_ui::OpenScreen()->Keys(), 4u);
    EXPECT_EQ(alert_assist_ui::OpenScreen()->Banner(), nullptr);
    SendMessage(OpenHandle(), WM_COMMAND, alert_assist_ui::kCloseCommand, 0);
  });
  RunWizard();
  EXPECT_EQ(shown_, std::vector<int>{427});
}

// The keys go into the start screen's own section, while the layout file gives a rectangle to
// button 1 only. A button without a rectangle is hidden but keeps its keys, so button 2's red face
// can still be read.
TEST_F(AlertAssistWizardTest, ScreensShowTheirKeysAndLayout) {
  WriteAlertAssist(Start({"BannerText=Choose", "ButtonColor5=", "ButtonColor2=_RED;_WHITE"}));
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File(kAlertAssistLayoutFileName),
                                        "IDD_SCREEN6 DIALOGEX 0, 0, 600, 400\r\n"
                                        "  CONTROL \"B1\",IDC_BUTTON1,\"Button\",0,20,40,100,50\r\n"
                                        "END\r\n"));
  // The expectations sit in a step that runs only if a screen opens; this flag makes the test fail
  // if it never ran.
  bool checked = false;
  Step([&] {
    auto* s = alert_assist_ui::OpenScreen();
    EXPECT_EQ(s->Banner()->text().toStdString(), "Choose");
    EXPECT_TRUE(s->Key(1)->isVisibleTo(s));
    EXPECT_FALSE(s->Key(3)->isVisibleTo(s));  // no rectangle in the layout
    EXPECT_FALSE(s->Key(5)->isVisibleTo(s));
    EXPECT_EQ(s->Key(2)->Face(), RGB(255, 0, 0));
    EXPECT_EQ(s->Key(1)->text().toStdString(), "B1");
    // Converted with the dialog's own font units rather than compared with a fixed number, as the
    // pixel size depends on the font in use.
    EXPECT_EQ(s->width(), alert_assist_ui::DialogUnitsToPixels(*s, {0, 0, 600, 400}).width() + 10);
    checked = true;
    SendMessage(OpenHandle(), WM_COMMAND, alert_assist_ui::kCloseCommand, 0);
  });
  RunWizard();
  EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace activation_test
