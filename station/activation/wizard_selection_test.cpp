/*
 * Tests what a button press adds to a wizard selection and what activating that selection then
 * sends, logs and publishes. Most tests follow one path: key lines go into an ini section,
 * ApplyButtonKeys turns presses into the selection, and ActivateWizardSelection or
 * BuildWizardRecord consumes it. The station fixture supplies the scripted operator, the log, the
 * sent frames, the notice calls and the published events that are checked afterwards. Operator
 * answers have to be queued before the activation that asks for them, and log lines or notice
 * calls left from setup are drained first where they would blur a result.
 */
#include "station/activation/wizard_selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "station/activation/alert_assist_test_station.h"
#include "station/core/users_test_records.h"

namespace activation_test {
namespace {

class WizardSelectionTest : public AlertAssistStation {
 protected:
  // The station is set up before the context is made. The context then starts as all zero bytes,
  // so each test begins with nothing chosen and an empty summary.
  void SetUp() override {
    AlertAssistStation::SetUp();
    context_ = std::make_unique<WizardContext>();
    std::memset(context_.get(), 0, sizeof(WizardContext));
  }
  WizardSelection& Selection() { return context_->selection; }
  std::vector<uint16_t> Messages() {
    return std::vector<uint16_t>(Selection().voiceMessages, Selection().voiceMessages + Selection().voiceMessageCount);
  }
  std::vector<std::pair<uint32_t, uint32_t>> Destinations() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t i = 0; i < Selection().destinationCount; ++i) {
      out.emplace_back(Selection().destinations[i].kind, Selection().destinations[i].value);
    }
    return out;
  }
  // The size is passed in bytes, 8,192 for the 4,096 units. The sizeof works because summary is an
  // array member; with a pointer it would give the pointer's size.
  void SetSummary(const char16_t* text) { platform::CopyU16(context_->summary, sizeof context_->summary, text); }
  std::unique_ptr<WizardContext> context_;
};

// One case: the section's lines, the buttons pressed in order, and what the
// selection must then hold.
struct KeysCase {
  const char* what;
  // The section name is part of the case, since it changes how the keys act: "Main KeyboardScreen"
  // joins bodies without line breaks, and "Confirm Summary" replaces messages and text where other
  // screens append.
  const char* section;
  std::vector<std::string> keys;
  // Applied in this order to one selection. A button that has keys but is not listed here must
  // leave no trace, as with ButtonFunction2=200 in the case that expects 61.
  std::vector<uint32_t> presses;
  std::function<void(const WizardSelection&)> check;
};

// The table's checks receive a bare selection, not the fixture, so this and DestinationsOf work on
// their argument. Only the counted entries are copied, which lets a comparison also catch a wrong
// count.
std::vector<uint16_t> MessagesOf(const WizardSelection& s) {
  return std::vector<uint16_t>(s.voiceMessages, s.voiceMessages + s.voiceMessageCount);
}
std::vector<std::pair<uint32_t, uint32_t>> DestinationsOf(const WizardSelection& s) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (uint32_t i = 0; i < s.destinationCount; ++i) out.emplace_back(s.destinations[i].kind, s.destinations[i].value);
  return out;
}

TEST_F(WizardSelectionTest, ButtonKeysAddToTheSelection) {
  // The function number passes through several rules before it is stored. It is cut to 8 bits, so
  // 261 becomes 261 - 256 = 5. The values 51 and 200 are stored 10 higher, as 61 and 210, while
  // 201 and 250 leave the earlier 7 in place. The word CANCEL stands for 53.
  const std::vector<KeysCase> cases = {
      {"dash list", "Fire 4ButtonScreen", {"ButtonFunction1=5,12-13"}, {1},
       [](const WizardSelection& s) {
         EXPECT_EQ(s.function, 5);
         // The first number is the function, and the messages after the comma are separated by
         // dashes.
         EXPECT_EQ(MessagesOf(s), (std::vector<uint16_t>{12, 13}));
       }},
      {"comma list", "Fire 4ButtonScreen", {"ButtonFunction1=5,12,13"}, {1},
       [](const WizardSelection& s) {
         EXPECT_EQ(s.function, 5);
         // A second comma ends the message list, so 13 is dropped without an error.
         EXPECT_EQ(MessagesOf(s), (std::vector<uint16_t>{12}));
       }},
      {"cancel", "Fire 4ButtonScreen", {"ButtonFunction1=CANCEL"}, {1},
       [](const WizardSelection& s) { EXPECT_EQ(s.function, 53); }},
      {"51 and 200 move up by 10", "Fire 4ButtonScreen", {"ButtonFunction1=51", "ButtonFunction2=200"}, {1},
       [](const WizardSelection& s) { EXPECT_EQ(s.function, 61); }},
      {"200", "Fire 4ButtonScreen", {"ButtonFunction2=200"}, {2},
       [](const WizardSelection& s) { EXPECT_EQ(s.function, 210); }},
      {"201 and 250 change nothing", "Fire 4ButtonScreen",
       {"ButtonFunction1=7", "ButtonFunction2=201", "ButtonFunction3=250"}, {1, 2, 3},
       [](const WizardSelection& s) { EXPECT_EQ(s.function, 7); }},
      {"the number is read in 8 bits", "Fire 4ButtonScreen", {"ButtonFunction1=261"}, {1},
       [](const WizardSelection& s) { EXPECT_EQ(s.function, 5); }},
      {"0 keeps the function", "Fire 4ButtonScreen", {"ButtonFunction1=9,3", "ButtonFunction2=0,4"}, {1, 2},
       [](const WizardSelection& s) {
         EXPECT_EQ(s.function, 9);
         // A function of 0 leaves the 9 from button 1 but still appends its message, so both
         // presses contribute.
         EXPECT_EQ(MessagesOf(s), (std::vector<uint16_t>{3, 4}));
       }},
      {"the Summary's 0,7 replaces the messages", "Confirm Summary",
       {"ButtonFunction1=9,3-4", "ButtonFunction2=0,7"}, {1, 2},
       [](const WizardSelection& s) {
         EXPECT_EQ(s.function, 9);
         // On the summary screen the same form starts the list over: 3 and 4 from button 1 are
         // gone and 7 stands alone, while function 9 survives.
         EXPECT_EQ(MessagesOf(s), (std::vector<uint16_t>{7}));
       }},
      {"all ends the sites", "Fire 4ButtonScreen", {"ButtonSites1=I5,Z2,all,I7"}, {1},
       [](const WizardSelection& s) {
         // "all" discards I5 and Z2, which came before it, and stops the reading before I7. One
         // entry of kind 255 and value 0 stands for the whole list.
         EXPECT_EQ(DestinationsOf(s), (std::vector<std::pair<uint32_t, uint32_t>>{{255, 0}}));
       }},
      {"a zone then an RTU, unknown items skipped, duplicates kept", "Fire 4ButtonScreen",
       {"ButtonSites1=Z2,I5,x9,i3,I5"}, {1},
       [](const WizardSelection& s) {
         // Order is kept as written. The prefix is case-sensitive, so i3 is skipped just like x9,
         // and the second I5 stays because nothing removes duplicates.
         EXPECT_EQ(DestinationsOf(s), (std::vector<std::pair<uint32_t, uint32_t>>{
                                          {kDestinationZoneA, 2}, {kDestinationRtu, 5}, {kDestinationRtu, 5}}));
       }},
      {"bodies are lines", "Fire 4ButtonScreen", {"ButtonPlexnoteBody1=Fire", "ButtonPlexnoteBody2=Flood"}, {1, 2},
       [](const WizardSelection& s) { EXPECT_STREQ(s.messageText, "Fire\r\nFlood\r\n"); }},
      {"on a keyboard they are not broken", "Main KeyboardScreen",
       {"ButtonPlexnoteBody1=Fire", "ButtonPlexnoteBody2=Flood"}, {1, 2},
       [](const WizardSelection& s) { EXPECT_STREQ(s.messageText, "FireFlood"); }},
      {"no body: the name; ~ adds nothing", "Fire 4ButtonScreen",
       {"ButtonName1=Evacuate", "ButtonName2=Shelter", "ButtonPlexnoteBody2=~"}, {1, 2},
       [](const WizardSelection& s) { EXPECT_STREQ(s.messageText, "Evacuate\r\n"); }},
      {"the Summary's body replaces the text", "Confirm Summary",
       {"ButtonName1=Evacuate", "ButtonPlexnoteBody2=All clear"}, {1, 2},
       [](const WizardSelection& s) { EXPECT_STREQ(s.messageText, "All clear\r\n"); }},
      {"recipients with their kinds", "Fire 4ButtonScreen",
       {"ButtonPlexnoteGroup1=Fire;Police", "ButtonPlexnoteUser1=ann", "ButtonPlexnoteTemplate1=Evac;"}, {1},
       [](const WizardSelection& s) {
         // Two groups, one user and one template make 4. The semicolon separates names, and the
         // one that ends "Evac;" must not add an empty fifth recipient. The kinds follow one
         // another in the order of the action keys: group, user, template.
         ASSERT_EQ(s.recipientCount, 4);
         EXPECT_STREQ(s.recipients[0].name, "Fire");
         EXPECT_EQ(s.recipients[0].id, kRecipientGroup);
         EXPECT_STREQ(s.recipients[1].name, "Police");
         EXPECT_STREQ(s.recipients[2].name, "ann");
         EXPECT_EQ(s.recipients[2].id, kRecipientUser);
         EXPECT_STREQ(s.recipients[3].name, "Evac");
         EXPECT_EQ(s.recipients[3].id, kRecipientTemplate);
       }},
      {"message options", "Fire 4ButtonScreen",
       {"ButtonPlexnoteSubject1=Flood warning", "ButtonPlexnoteExpires1=300", "ButtonPlexnotePriority1=High",
        "ButtonPlexnoteNosnooze1=~", "ButtonPlexnoteCustomResponse1=YesNo", "ButtonAutoPoll1=1"},
       {1},
       [](const WizardSelection& s) {
         EXPECT_STREQ(s.subject, "Flood warning");
         // The expiry is one byte, so 300 hours wraps to 44.
         EXPECT_EQ(s.expiry, 300 & 0xFF);
         // Only the first letter of "High" is kept.
         EXPECT_EQ(s.priority, 'H');
         // A lone ~ is stored as 2; a number is stored as itself, as the 257 in the record test
         // shows.
         EXPECT_EQ(s.noSnooze, 2u);
         EXPECT_STREQ(s.customResponse, "YesNo");
         EXPECT_EQ(s.autoPoll, 1);
       }},
      {"the sign", "Fire 4ButtonScreen",
       {"ButtonDisplayMode1=twinkle", "ButtonDisplayColor1=GREEN", "ButtonDisplayDuration1=90",
        "ButtonDisplayDatetime1=yes", "ButtonDisplayFont1=wide", "ButtonDisplayText1=Go", "ButtonDisplayText2=now"},
       {1, 2},
       [](const WizardSelection& s) {
         // Two characters share the 16-bit mode: 'n' in the low byte and '0' in the high byte,
         // which gives 0x306E.
         EXPECT_EQ(s.sign.mode, uint16_t('n' | ('0' << 8)));
         EXPECT_EQ(s.sign.colour, '2');
         // A number of seconds sets two fields: the duration code becomes 2 and the 90 itself goes
         // to timedSeconds.
         EXPECT_EQ(s.sign.duration, 2);
         EXPECT_EQ(s.sign.timedSeconds, 90u);
         EXPECT_EQ(s.sign.showTimeWhenExpired, 1);
         EXPECT_EQ(s.sign.font, 'W');
         // Each press appends its text and one blank, so the sign text ends with a blank too.
         EXPECT_STREQ(s.sign.text, "Go now ");
       }},
  };
  for (const KeysCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines{std::string("[") + c.section + "]"};
    lines.insert(lines.end(), c.keys.begin(), c.keys.end());
    WriteAlertAssist(lines);
    // A fresh zeroed selection for each case keeps results from leaking between cases, while the
    // presses inside a case still accumulate.
    WizardSelection s{};
    for (const uint32_t button : c.presses) {
      // No case here goes past 19 messages, so each press has to return 0.
      EXPECT_EQ(ApplyButtonKeys(platform::Utf8ToU16(c.section), button, s, 0), 0);
    }
    c.check(s);
  }
}

TEST_F(WizardSelectionTest, ATwentiethMessageStopsTheKeysAndReturnsMinusOne) {
  std::string nineteen = "ButtonFunction1=4,";
  // Builds "1-2-...-19" with a dash between numbers but none after the last, which fills the
  // message list exactly.
  for (int m = 1; m <= 19; ++m) nineteen += std::to_string(m) + (m < 19 ? "-" : "");
  // Button 2 asks for one message more and also has a site key, so the test can show where the
  // reading stops.
  WriteAlertAssist({"[Fire 4ButtonScreen]", nineteen, "ButtonFunction2=6,20", "ButtonSites2=I5"});
  EXPECT_EQ(ApplyButtonKeys(u"Fire 4ButtonScreen", 1, Selection(), 0), 0);
  EXPECT_EQ(Selection().voiceMessageCount, 19);
  EXPECT_EQ(ApplyButtonKeys(u"Fire 4ButtonScreen", 2, Selection(), 0), -1);
  EXPECT_EQ(Selection().function, 6);            // the function key is read before the messages
  EXPECT_EQ(Selection().destinationCount, 0);   // the keys after it are not
}

TEST_F(WizardSelectionTest, ListsStopAt255EntriesWithTheLastEntryEmpty) {
  // Eight buttons of 40 sites and 40 users each (a value holds 255 characters).
  std::vector<std::string> lines{"[Fire 4ButtonScreen]"};
  // Eight times 40 is 320, more than the 255 that fit. Six buttons fill 240 entries, the seventh
  // adds only 15 of its 40, and the eighth adds none.
  for (int b = 1; b <= 8; ++b) {
    std::string sites = "ButtonSites" + std::to_string(b) + "=";
    std::string users = "ButtonPlexnoteUser" + std::to_string(b) + "=";
    for (int n = 1; n <= 40; ++n) {
      // Site numbers cycle through 1 to 16, and the repeats count because duplicates are kept. An
      // item takes at most 4 characters, so 40 of them stay within 160 of the 255 a value can
      // hold.
      sites += "I" + std::to_string(n % 16 + 1) + ",";
      users += "u" + std::to_string(n) + ";";
    }
    lines.push_back(sites);
    lines.push_back(users);
  }
  WriteAlertAssist(lines);
  // Unlike a full voice-message list, a full site or recipient list is no error: the surplus is
  // dropped and the result stays 0.
  for (uint32_t b = 1; b <= 8; ++b) EXPECT_EQ(ApplyButtonKeys(u"Fire 4ButtonScreen", b, Selection(), 0), 0);
  // 255 is also the largest value the 8-bit counter can hold; one more entry would wrap it to 0.
  EXPECT_EQ(Selection().destinationCount, 255);
  EXPECT_EQ(Selection().destinations[255].kind, 0u);
  EXPECT_EQ(Selection().recipientCount, 255);
  EXPECT_EQ(Selection().recipients[255].name[0], '\0');
}

TEST_F(WizardSelectionTest, SwitchInputNamesAndButtonZero) {
  WriteSwitchInputs({"[NQ005-1]", "Function=7", "ButtonName0=Gate open", "ButtonDisplayText=Gate",
                     "ButtonFunction0=9"});
  // Button 3 is passed on purpose: the keys found are still the switch-input names. The function
  // comes from "Function" and not "ButtonFunction0", the name from "ButtonName0", and the sign
  // text from "ButtonDisplayText" without a number.
  EXPECT_EQ(ApplyButtonKeys(u"NQ005-1", 3, Selection(), 1), 0);
  EXPECT_EQ(Selection().function, 7);
  EXPECT_STREQ(Selection().messageText, "Gate open\r\n");
  EXPECT_STREQ(Selection().sign.text, "Gate ");
}

// ---- ActivateWizardSelection -------------------------------------------------------

TEST_F(WizardSelectionTest, SirenModeConfirmsLogsAndActivates) {
  WriteAlertAssist({"[Fire 4ButtonScreen]", "ButtonFunction1=7,3", "ButtonSites1=I5"});
  ASSERT_EQ(ApplyButtonKeys(u"Fire 4ButtonScreen", 1, Selection(), 0), 0);
  // The leading line break must not yield an empty title: "Fire alarm" is the first line with
  // text, and "North" stays out of both the question and the log.
  SetSummary(u"\r\nFire alarm\r\nNorth");
  NewLogLines();
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDOK));
  EXPECT_EQ(ActivateWizardSelection(nullptr, *context_, kWizardSiren), 1);
  ASSERT_FALSE(ui_.Questions().empty());
  EXPECT_EQ(ui_.Questions()[0].text, u"About to Activate: Fire alarm");
  EXPECT_EQ(NewLogLines(), (std::vector<std::u16string>{u"VarnettAssist: Fire alarm"}));
  EXPECT_EQ(Frames(), (std::vector<Frame>{{16, 6, 5}}));
}

TEST_F(WizardSelectionTest, ARefusedConfirmationSendsNothingButKeepsTheLogLine) {
  WriteAlertAssist({"[Fire 4ButtonScreen]", "ButtonFunction1=7", "ButtonSites1=I5", "ButtonPlexnoteBody1=x"});
  ASSERT_EQ(ApplyButtonKeys(u"Fire 4ButtonScreen", 1, Selection(), 0), 0);
  NewLogLines();
  ui_.Queue(testing_support::ScriptedUi::Answer::Cancel());
  // The selection has a site and a body, so there is something to send and to publish. The refusal
  // has to stop both, even with the publish bit set.
  EXPECT_EQ(ActivateWizardSelection(nullptr, *context_, kWizardSiren | kWizardPublishEvent), 0);
  // No summary was set, so a blank takes the place of the title and the line ends in two blanks.
  // It was written before the question was asked, which is why it outlives the refusal.
  EXPECT_EQ(NewLogLines(), (std::vector<std::u16string>{u"VarnettAssist:  "}));
  EXPECT_EQ(Count(), 0u);
  EXPECT_TRUE(events_.empty());
}

TEST_F(WizardSelectionTest, SirenModeWithoutDestinationsConfirmsAndSendsNothing) {
  SetSummary(u"Drill");
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDOK));
  // Nothing to send still counts as done once the operator confirms. Siren mode alone does not
  // fall back to a mass notification when there are no destinations.
  EXPECT_EQ(ActivateWizardSelection(nullptr, *context_, kWizardSiren), 1);
  EXPECT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(NewLogLines(), (std::vector<std::u16string>{u"VarnettAssist: Drill"}));
  EXPECT_EQ(Count(), 0u);
  EXPECT_TRUE(TakeNoticeCalls().massNotifications.empty());
}

TEST_F(WizardSelectionTest, NotificationModeWithoutDestinationsQueuesTheMessageAlone) {
  WriteAlertAssist({"[Flood 4ButtonScreen]", "ButtonPlexnoteGroup1=Wardens", "ButtonPlexnoteSubject1=Flood",
                    "ButtonPlexnoteBody1=Leave now", "ButtonPlexnotePriority1=M"});
  ASSERT_EQ(ApplyButtonKeys(u"Flood 4ButtonScreen", 1, Selection(), 0), 0);
  SetSummary(u"Flood screen");
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDOK));
  // Clears what setup may have recorded, so that the single notification counted below comes from
  // this activation.
  TakeNoticeCalls();
  EXPECT_EQ(ActivateWizardSelection(nullptr, *context_, kWizardMassNotification), 1);
  EXPECT_EQ(ui_.Questions()[0].text, u"About to Activate: Flood");  // the subject names it
  const NoticeCalls calls = TakeNoticeCalls();
  ASSERT_EQ(calls.massNotifications.size(), 1u);
  const RecordedMassNotification& m = calls.massNotifications[0];
  EXPECT_EQ(m.op, 0);
  EXPECT_EQ(m.priority, 'M');
  // The notification keeps the CR LF of the message text; only the published event turns line
  // breaks into blanks.
  EXPECT_EQ(m.text, "Leave now\r\n");
  EXPECT_EQ(m.subject, "Flood");
  EXPECT_EQ(Count(), 0u);
}

TEST_F(WizardSelectionTest, UnattendedModeAsksNothingAndLogsOnlyWithBit128) {
  WriteAlertAssist({"[Fire 4ButtonScreen]", "ButtonFunction1=2", "ButtonSites1=I4"});
  ASSERT_EQ(ApplyButtonKeys(u"Fire 4ButtonScreen", 1, Selection(), 0), 0);
  SetSummary(u"Staging");
  NewLogLines();
  EXPECT_EQ(ActivateWizardSelection(nullptr, *context_, kWizardSiren | kWizardUnattended), 1);
  EXPECT_TRUE(ui_.Questions().empty());
  EXPECT_TRUE(NewLogLines().empty());
  // 129 is kWizardSiren plus kWizardLogged (1 + 128). With the unattended bit added, still nothing
  // is asked, but the log line appears.
  EXPECT_EQ(ActivateWizardSelection(nullptr, *context_, 129 | kWizardUnattended), 1);
  EXPECT_TRUE(ui_.Questions().empty());
  EXPECT_EQ(NewLogLines(), (std::vector<std::u16string>{u"VarnettAssist: Staging"}));
  SetDemoMode(true);
  // Demo Mode outranks the logged bit: the same call still returns 1 but writes no line.
  EXPECT_EQ(ActivateWizardSelection(nullptr, *context_, 129 | kWizardUnattended), 1);
  EXPECT_TRUE(NewLogLines().empty());
}

TEST_F(WizardSelectionTest, EventModePublishesTheTextWithItsLineBreaksAsBlanks) {
  WriteAlertAssist({"[Fire 4ButtonScreen]", "ButtonPlexnoteSubject1=Fire", "ButtonPlexnoteBody1=Smoke",
                    "ButtonPlexnoteBody2=Exit\tnow"});
  ASSERT_EQ(ApplyButtonKeys(u"Fire 4ButtonScreen", 1, Selection(), 0), 0);
  ASSERT_EQ(ApplyButtonKeys(u"Fire 4ButtonScreen", 2, Selection(), 0), 0);
  EXPECT_EQ(ActivateWizardSelection(nullptr, *context_, kWizardPublishEvent | kWizardUnattended), 1);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].subject, "Fire");
  // CR, LF and tab each become one blank. "Smoke" is therefore followed by two, "Exit" and "now"
  // are parted by one, and the final line break leaves two at the end.
  EXPECT_EQ(events_[0].body, "Smoke  Exit now  ");
}

TEST_F(WizardSelectionTest, TheRecordCarriesTheSelectionWhole) {
  WriteAlertAssist({"[Fire 4ButtonScreen]", "ButtonFunction1=9,4-5", "ButtonSites1=Z3,I2", "ButtonAutoPoll1=1",
                    "ButtonPlexnoteUser1=ann", "ButtonPlexnoteExpires1=12", "ButtonPlexnoteNosnooze1=257",
                    "ButtonDisplayText1=Hi"});
  ASSERT_EQ(ApplyButtonKeys(u"Fire 4ButtonScreen", 1, Selection(), 0), 0);
  base_->repeatAllCall = 1;
  SetSummary(u"Named");
  auto rec = std::make_unique<ActivationRecord>();
  // The station's repeatAllCall setting reaches the record as a flag, beside the flags for
  // destinations and auto-poll that come from the selection.
  BuildWizardRecord(*context_, kWizardSiren, *rec);
  EXPECT_EQ(rec->flags, kActivationHasDestinations | kActivationAutoPoll | kActivationRepeatAllCall);
  EXPECT_EQ(rec->function, 9);
  EXPECT_EQ(rec->voiceMessages[1], 5);
  EXPECT_EQ(CountDestinations(*rec), 2u);
  EXPECT_STREQ(rec->sign.text, "Hi ");
  EXPECT_EQ(rec->recipients[0].name[0], '\0');  // siren only
  EXPECT_EQ(ActivationName(*rec), u"Named");
  // The same record is built again on purpose: the flags and destinations of the siren build must
  // be gone, not merged with the notification fields.
  BuildWizardRecord(*context_, kWizardMassNotification, *rec);
  EXPECT_EQ(rec->flags, 0);
  EXPECT_EQ(CountDestinations(*rec), 0u);
  EXPECT_STREQ(rec->recipients[0].name, "ann");
  EXPECT_EQ(rec->expiryHours, 12u);
  EXPECT_EQ(rec->noSnooze, 1);  // the low byte
}

}  // namespace
}  // namespace activation_test
