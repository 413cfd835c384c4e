/*
 * Plays the wizard's flow without windows: a test writes the ini sections it needs, runs screens
 * by pairing BeginWizardPass with FinishWizardStep and a chosen result, then checks the summary,
 * selection and history left in the run. The keyboard, multi-select, Summary and countdown helpers
 * are called directly instead, on state the test sets up itself. Sounds and limit boxes land in
 * two globals through kServices, and the fixture's SetUp resets them along with a fresh run.
 */
#include "station/activation/alert_assist_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"
#include "station/activation/alert_assist_config.h"
#include "station/activation/alert_assist_test_station.h"

namespace activation_test {
namespace {

// Globals, because the services are plain function pointers: a lambda converts to one only while
// it captures nothing.
std::vector<std::string> g_sounds;
int g_limitBoxes = 0;
const WizardRunServices kServices{
    .playSound = [](const char* event) { g_sounds.emplace_back(event); },
    .messageLimit = [] { ++g_limitBoxes; },
};

class AlertAssistRunTest : public AlertAssistStation {
 protected:
  void SetUp() override {
    AlertAssistStation::SetUp();
    g_sounds.clear();
    g_limitBoxes = 0;
    run_.reset(new WizardRun{});
    std::memset(run_->summary, 0, sizeof run_->summary);
    std::memset(&run_->selection, 0, sizeof run_->selection);
    run_->initial = u"Start 6ButtonScreen";
    run_->current = run_->initial;
  }
  // One screen: its pass begins, the screen "ends" with result, the flow goes on.
  bool Step(int32_t result) {
    // The order matters: the pass copies the run into the context, and FinishWizardStep takes the
    // screen's summary and selection back from there.
    BeginWizardPass(*run_, kServices);
    return FinishWizardStep(AssistIni::AlertAssist(), *run_, result, kServices);
  }
  std::u16string Summary() const { return run_->summary; }
  std::unique_ptr<WizardRun> run_;
};

TEST_F(AlertAssistRunTest, APressSavesTheStepAppliesTheKeysAndNamesTheButton) {
  WriteAlertAssist({"[Start 6ButtonScreen]", "ButtonName2=Fire", "ButtonFunction2=5", "ButtonNextScreen2=Where 4ButtonScreen",
                    "[Where 4ButtonScreen]", "ButtonName1=North", "ButtonSites1=I3", "ButtonNextScreen1=Go Summary"});
  ASSERT_TRUE(Step(2));
  EXPECT_EQ(run_->current, u"Where 4ButtonScreen");
  EXPECT_EQ(Summary(), u"Fire\r\n");
  EXPECT_EQ(run_->selection.function, 5);
  ASSERT_TRUE(Step(1));
  EXPECT_EQ(Summary(), u"Fire\r\nNorth\r\n");
  EXPECT_EQ(run_->selection.destinationCount, 1);
  EXPECT_EQ(run_->history.Depth(), 2u);

  // back: the 4-button screen with only Fire collected.
  run_->current = u"back";
  // The step taken off is the one saved before North was applied, so North's destination goes with
  // its line, and the context gets the restored summary too.
  BeginWizardPass(*run_, kServices);
  EXPECT_EQ(run_->current, u"Where 4ButtonScreen");
  EXPECT_EQ(Summary(), u"Fire\r\n");
  EXPECT_EQ(run_->selection.destinationCount, 0);
  EXPECT_EQ(std::u16string(run_->context.summary), u"Fire\r\n");
}

// The history keeps 10 steps and counts no more: "back" eleven times after
// twelve steps gives the ten kept steps, newest first, then the "invalid"
// sound and the initial screen (not a step it no longer holds).
TEST_F(AlertAssistRunTest, BackPastTheTenKeptStepsPlaysInvalidAndShowsTheInitialScreen) {
  std::vector<std::string> lines = {"[Start 6ButtonScreen]", "ButtonName1=Go", "ButtonNextScreen1=S1 4ButtonScreen"};
  for (int i = 1; i <= 12; ++i) {
    lines.push_back("[S" + std::to_string(i) + " 4ButtonScreen]");
    lines.push_back("ButtonName1=B" + std::to_string(i));
    lines.push_back("ButtonNextScreen1=S" + std::to_string(i + 1) + " 4ButtonScreen");
  }
  WriteAlertAssist(lines);
  // Thirteen presses save Start and S1 to S12 and end on S13; the ring keeps the last ten, so the
  // loop below meets S12 down to S3.
  for (int i = 0; i < 13; ++i) ASSERT_TRUE(Step(1));
  EXPECT_EQ(run_->history.Depth(), WizardHistory::kSteps);
  for (int i = 12; i >= 3; --i) {
    run_->current = u"back";
    BeginWizardPass(*run_, kServices);
    EXPECT_EQ(run_->current, platform::Utf8ToU16("S" + std::to_string(i) + " 4ButtonScreen"));
  }
  EXPECT_TRUE(g_sounds.empty());
  run_->current = u"back";
  BeginWizardPass(*run_, kServices);
  EXPECT_EQ(run_->current, run_->initial);
  EXPECT_EQ(g_sounds, std::vector<std::string>{"invalid"});
  EXPECT_EQ(Summary(), u"");
}

TEST_F(AlertAssistRunTest, ResultZeroEndsOnTheInitialScreenAndRestartsElsewhere) {
  WriteAlertAssist({"[Start 6ButtonScreen]", "ButtonName1=Go", "ButtonNextScreen1=Next 4ButtonScreen"});
  EXPECT_FALSE(Step(0));
  ASSERT_TRUE(Step(1));
  ASSERT_TRUE(Step(0));
  EXPECT_EQ(run_->current, run_->initial);
  // The emptying belongs to the pass, so one has to begin before the summary and history are
  // looked at.
  BeginWizardPass(*run_, kServices);
  EXPECT_EQ(Summary(), u"");  // the initial screen empties what was collected
  EXPECT_EQ(run_->history.Depth(), 0u);
}

TEST_F(AlertAssistRunTest, TypedTextsJoinTheMessageAndTheSignButATextScreenAddsNoName) {
  WriteAlertAssist({"[Start 6ButtonScreen]", "ButtonName1=Type", "ButtonNextScreen1=Say TextScreen",
                    "[Say TextScreen]", "ButtonName1=OK", "ButtonPlexnoteBody1=~", "ButtonNextScreen1=Go Summary"});
  ASSERT_TRUE(Step(1));
  EXPECT_EQ(Summary(), u"");  // the next screen is a TextScreen
  // The halves of Step are called apart: typed texts must enter the context after the pass fills
  // it and before the step reads them.
  BeginWizardPass(*run_, kServices);
  platform::CopyU16(run_->context.freeText, sizeof run_->context.freeText, u"Gas leak");
  platform::CopyU16(run_->context.displayText, sizeof run_->context.displayText, u"EVACUATE");
  ASSERT_TRUE(FinishWizardStep(AssistIni::AlertAssist(), *run_, 1, kServices));
  EXPECT_EQ(Summary(), u"Gas leak\r\n");
  // The first press put its name in the message text though not in the summary; OK, whose body is
  // ~, appears in neither.
  EXPECT_STREQ(run_->selection.messageText, "Type\r\nGas leak\r\n");
  EXPECT_STREQ(run_->selection.sign.text, "EVACUATE ");
}

TEST_F(AlertAssistRunTest, MoreThanNineteenMessagesShowTheLimitBoxAndGoBackToTheInitialScreen) {
  WriteAlertAssist({"[Start 6ButtonScreen]", "ButtonName1=Many",
                    "ButtonFunction1=5,1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16-17-18-19-20",
                    "ButtonNextScreen1=Next 4ButtonScreen"});
  // Twenty messages are one over the limit. The step still returns true, since the run goes on
  // from the initial screen instead of the next one.
  ASSERT_TRUE(Step(1));
  EXPECT_EQ(g_limitBoxes, 1);
  EXPECT_EQ(run_->current, run_->initial);
}

TEST_F(AlertAssistRunTest, SummaryAppendsAreSkippedWholeWhenTheyDoNotFit) {
  char16_t summary[kSummaryLength] = {};
  // 0 + 4094 + 1 = 4095 is below 4096 and fits; one more character makes 4094 + 1 + 1 = 4096,
  // which is not below it, and is refused.
  EXPECT_TRUE(AppendSummary(summary, std::u16string(4094, u'a')));
  EXPECT_FALSE(AppendSummary(summary, u"b"));
  EXPECT_EQ(std::u16string(summary).size(), 4094u);
}

TEST_F(AlertAssistRunTest, KeyboardKeysOneTwoAddThreeContinueApplyTheirButtonsAndAddTheLine) {
  WriteAlertAssist({"[Code KeyboardScreen]", "ButtonName2=1", "ButtonName3=2", "ButtonName4=3",
                    "ButtonSites2=I1", "ButtonSites3=I2", "ButtonSites37=Z9", "ButtonSites4=I3"});
  const AssistIni ini = AssistIni::AlertAssist();
  std::u16string entry;
  // Key 1 is the digit 0, so keys 2, 3 and 4 type 1, 2 and 3, and Add puts the comma in.
  for (uint32_t key : {2u, 3u, kKeyboardAdd, 4u}) entry = KeyboardEntryAfter(ini, u"Code KeyboardScreen", entry, key);
  EXPECT_EQ(entry, u"12,3");
  auto context = std::make_unique<WizardContext>();
  std::memset(context.get(), 0, sizeof *context);
  ASSERT_EQ(ApplyKeyboardEntry(ini, u"Code KeyboardScreen", entry, *context), 0);
  EXPECT_EQ(std::u16string(context->summary), u"12,3\r\n");
  ASSERT_EQ(context->selection.destinationCount, 4);
  // Continue works from the characters: the comma maps to key 37, so its Z9 lands between the
  // sites of 2 and 3.
  const uint32_t expected[] = {1, 2, 9, 3};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(context->selection.destinations[i].value, expected[i]);
  EXPECT_EQ(KeyboardEntryAfter(ini, u"Code KeyboardScreen", u"12", kKeyboardBackspace), u"1");
  EXPECT_EQ(KeyboardEntryAfter(ini, u"Code KeyboardScreen", u"", kKeyboardAdd), u"");
}

TEST_F(AlertAssistRunTest, ToggledButtonsApplyInOrderAndAddOneLine) {
  WriteAlertAssist({"[Pick 6ButtonScreen]", "ButtonName1=A", "ButtonName2=B", "ButtonName3=C",
                    "ButtonSites1=I1", "ButtonSites3=I3"});
  auto context = std::make_unique<WizardContext>();
  std::memset(context.get(), 0, sizeof *context);
  // Element 0 stands for button 1, so A and C are down and B adds neither name nor site.
  const bool toggles[6] = {true, false, true, false, false, false};
  ASSERT_EQ(ApplyToggledButtons(AssistIni::AlertAssist(), u"Pick 6ButtonScreen", toggles, 6, *context), 0);
  EXPECT_EQ(std::u16string(context->summary), u"A, C\r\n");
  ASSERT_EQ(context->selection.destinationCount, 2);
  EXPECT_EQ(context->selection.destinations[1].value, 3u);
  const bool none[6] = {};
  ASSERT_EQ(ApplyToggledButtons(AssistIni::AlertAssist(), u"Pick 6ButtonScreen", none, 6, *context), 0);
  EXPECT_EQ(std::u16string(context->summary), u"A, C\r\n");
}

TEST(AlertAssistSummary, ActivateWordsGiveModeBits) {
  const struct {
    const char16_t* words;
    // The words add up: siren is 1, plexnote and api together 6, and yes alone gives 3. Capitals
    // do not matter, as Plexnote shows.
    uint32_t mode;
  } cases[] = {{u"yes", 3}, {u"siren", 1}, {u"Plexnote,api", 6}, {u"siren,plexnote,api", 7}, {u"", 0}, {u"no", 0}};
  for (const auto& c : cases) EXPECT_EQ(SummaryModeOf(c.words), c.mode) << platform::U16ToUtf8(c.words);
}

TEST(AlertAssistSummary, TheMessageTextIsRepeatedWhileItFits) {
  auto s = std::make_unique<WizardSelection>();
  std::memset(s.get(), 0, sizeof *s);
  std::strcpy(s->messageText, "Fire");
  RepeatMessageText(*s, 3);
  EXPECT_STREQ(s->messageText, "Fire\r\nFire\r\nFire\r\n");
  // A copy is 1500 + 2 characters: two make 3004, and a third would make 4506, past the 4,000
  // limit, so five asked for give two.
  std::memset(s->messageText, 'x', 1500);
  s->messageText[1500] = '\0';
  RepeatMessageText(*s, 5);
  EXPECT_EQ(std::strlen(s->messageText), 2u * 1502u);
}

TEST(AlertAssistCountdown, TimeoutTenClosesAfterTenTicksWithFiveKeypresses) {
  ScreenCountdown countdown{10};
  int keypresses = 0;
  int closedAt = 0;
  for (int tick = 1; tick <= 12 && closedAt == 0; ++tick) {
    bool keypress = false;
    if (countdown.Tick(keypress)) closedAt = tick;
    keypresses += keypress ? 1 : 0;
  }
  EXPECT_EQ(closedAt, 10);
  EXPECT_EQ(keypresses, 5);
  ScreenCountdown never{0};
  // Set to true first to show that Tick clears the flag even when there is no time-out.
  bool keypress = true;
  EXPECT_FALSE(never.Tick(keypress));
  EXPECT_FALSE(keypress);
}

}  // namespace
}  // namespace activation_test
