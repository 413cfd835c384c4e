/*
 * Fires input bytes at RunInputActions and checks both halves of the work: what happens during the
 * call, and what happens only after messages are pumped. Settings are written per RTU before
 * firing, since they are read during the call or when the posted actions run. Effects are observed
 * through logged events, recorded calls, played sounds, activations and windows that collect their
 * messages.
 */
#include "station/speakers/input_actions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "station/controllers/decoder_helpers.h"
#include "station/speakers/speakers_test_station.h"

namespace speakers_test {
namespace {

// Keeps its own copy of RTU 4's record, so changes made by the call are seen in rec_ without being
// stored.
class InputActionsTest : public SpeakersStation {
 protected:
  void SetUp() override {
    SpeakersStation::SetUp();
    rec_ = Record(4);
    // SYSTEMTIME lists the day of the week third, ahead of the day, so the 2 is a weekday.
    now_ = SYSTEMTIME{2026, 12, 2, 15, 9, 30, 5, 0};
    ForgetCalls();
    Events();
  }
  void Fire(uint8_t input, const InputActionRules& rules = kOrvalentInputRules) {
    RunInputActions(4, rec_, input, now_, rules);
  }
  // The first pump runs the posted actions; these post to the intercom or main window, which needs
  // the second pump.
  static void PumpTwice() {
    platform::PumpMessages();
    platform::PumpMessages();
  }
  static bool Same(const SYSTEMTIME& a, const SYSTEMTIME& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
  // n counts inputs from 1, matching the index RunInputActions uses when the rules give no
  // changeTime.
  SYSTEMTIME& InputTime(uint32_t n) { return rec_.changeTimes[kInputChangeTime0 + n - 1]; }

  RtuRecord rec_;
  SYSTEMTIME now_;
};

// The input byte names the input that fired since the last report: every
// report that carries one is a firing, the same input reported again included.
TEST_F(InputActionsTest, EveryReportOfAnInputFiresItsActions) {
  SetOption(4, "template3", "Three");
  SetOption(4, "template5", "Five");
  for (uint8_t input : {3, 3, 0, 5, 3, 0}) Fire(input);
  // Nothing but the event runs inside the tick; the rest waits for the pump.
  EXPECT_TRUE(Calls("QueueMassNotification(").empty());
  using controllers_test::Event;
  // Six reports give four events, because the two zeros name no input while the repeated 3 counts
  // again.
  EXPECT_EQ(Events(), (std::vector<Event>{{82, 3, 0}, {82, 3, 0}, {82, 5, 0}, {82, 3, 0}}));
  platform::PumpMessages();
  EXPECT_EQ(Calls("QueueMassNotification("),
            (std::vector<std::string>{"QueueMassNotification(Three,1544)", "QueueMassNotification(Three,1544)",
                                      "QueueMassNotification(Five,1544)", "QueueMassNotification(Three,1544)"}));
}

TEST_F(InputActionsTest, ALocalInputSoundsStartsItsTemplatesAndRequestsACallAfterTheTick) {
  ASSERT_NO_FATAL_FAILURE(WriteSound(media_.File("gate.wav"), 8000));
  // The backslash exercises the path conversion, and the rate of 8000 given to the file identifies
  // it among the played sounds.
  const std::string wav = media_.path() + "\\gate.wav";  // as a Windows path names it
  SetOption(4, "audible_alarm3", wav);
  SetOption(4, "call_request3", "YES");
  SetOption(4, "template3", "Gate notice");
  SetOption(4, "activation_template3", "Fire");
  WriteTemplates({u"Flood", u"Fire"});
  Fire(3);
  EXPECT_EQ(Events(), (std::vector<controllers_test::Event>{{82, 3, 0}}));
  EXPECT_TRUE(Same(InputTime(3), now_));
  EXPECT_EQ(SoundsPlayed(), std::vector<uint32_t>{8000});
  // The activation and the call request wait until the tick has stored the record.
  EXPECT_TRUE(Calls("QueueMassNotification(").empty());
  EXPECT_TRUE(Activations().empty());
  EXPECT_EQ(CallRequest(4), 0u);
  EXPECT_TRUE(mainCommands_.empty());

  PumpTwice();  // the posted actions, then what they posted
  EXPECT_EQ(Calls("QueueMassNotification("), std::vector<std::string>{"QueueMassNotification(Gate notice,1544)"});
  // Fire is the second template written, so its number is 2.
  EXPECT_EQ(Activations(), std::vector<uint32_t>{2});
  EXPECT_EQ(CallRequest(4), 1u);
  ASSERT_EQ(mainCommands_.size(), 1u);
  EXPECT_EQ(mainCommands_[0].w, kIntercomCommand);
  EXPECT_EQ(mainCommands_[0].l, 1);
}

TEST_F(InputActionsTest, AnOpenIntercomIsFocusedAndToldTheRtu) {
  std::vector<Received> intercom;
  OpenWindow(LinkWindow::kIntercom, &intercom);
  SetOption(4, "call_request2", "yes");
  Fire(2);
  PumpTwice();
  // Focus comes first, then the request with the RTU number; the main window gets nothing because
  // the intercom is open.
  ASSERT_EQ(intercom.size(), 2u);
  EXPECT_EQ(intercom[0].msg, kTakeFocusMessage);
  EXPECT_EQ(intercom[1].msg, static_cast<UINT>(WM_USER + 1));
  EXPECT_EQ(intercom[1].w, 4u);
  EXPECT_EQ(intercom[1].l, 0);
  EXPECT_TRUE(mainCommands_.empty());
  EXPECT_EQ(CallRequest(4), 1u);
}

TEST_F(InputActionsTest, AnInputBeyondTheLocalOnesRunsOnlyItsTemplates) {
  ASSERT_NO_FATAL_FAILURE(WriteSound(media_.File("gate.wav"), 8000));
  SetOption(4, "audible_alarm9", media_.File("gate.wav"));
  SetOption(4, "call_request9", "yes");
  SetOption(4, "template9", "Nine");
  SetOption(4, "activation_template9", "Flood");
  WriteTemplates({u"Flood"});
  // Input 9 is beyond the six local ones, so no change time may be written and the record must
  // stay equal byte for byte.
  const RtuRecord before = rec_;
  Fire(9);
  EXPECT_EQ(Events(), (std::vector<controllers_test::Event>{{82, 9, 0}}));
  EXPECT_TRUE(SoundsPlayed().empty());
  PumpTwice();
  EXPECT_EQ(Calls("QueueMassNotification("), std::vector<std::string>{"QueueMassNotification(Nine,1544)"});
  EXPECT_EQ(Activations(), std::vector<uint32_t>{1});
  EXPECT_EQ(CallRequest(4), 0u);
  EXPECT_TRUE(mainCommands_.empty());
  EXPECT_EQ(std::memcmp(&before, &rec_, sizeof rec_), 0);
}

TEST_F(InputActionsTest, TheAlarmSoundNeedsFourCharactersAndFallsBackToTheDefaultSound) {
  ASSERT_NO_FATAL_FAILURE(WriteSound(media_.File("gate.wav"), 8000));
  struct Case {
    std::string value;
    std::vector<uint32_t> played;
  };
  const Case cases[] = {
      {"", {}},
      {"a.w", {}},  // three characters play nothing
      {media_.File("gate.wav"), {8000}},
      {media_.File("none.wav"), {kDefaultSoundRate}},  // missing: the default event sound
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Each case starts with the player idle, however long the last sound plays.
    platform::StopWaveFile();
    for (const std::string& name : platform::ListFiles(sounds_.path(), "*.wav")) platform::DeleteFile(sounds_.File(name));
    SetOption(4, "audible_alarm1", c.value);
    Fire(1);
    Fire(0);
    EXPECT_EQ(SoundsPlayed(), c.played);
  }
  // A sound already playing is not cut short: the alarm is dropped.
  ASSERT_TRUE(platform::PlayWaveFile(media_.File("ding.wav"), platform::kPlayLoop));
  SetOption(4, "audible_alarm1", media_.File("gate.wav"));
  Fire(1);
  // Only the absence of the 8000 file is checked, since the looping sound may be listed itself.
  for (uint32_t rate : SoundsPlayed()) EXPECT_NE(rate, 8000u);
}

// Seventeen places let inputs 1 to 16 index directly; place 0 is unused.
SYSTEMTIME sixteenInputTimes[17];
SYSTEMTIME* SixteenInputTime(RtuRecord&, uint8_t n) { return &sixteenInputTimes[n]; }

TEST_F(InputActionsTest, RulesForSixteenInputsWithoutTheFiringEvent) {
  // The changeTime function sends the stamp to the array instead of the record, and
  // localInputsOnly drops 17 and 200 before their templates are looked up.
  const InputActionRules rules{false, 16, true, SixteenInputTime};
  std::memset(sixteenInputTimes, 0, sizeof sixteenInputTimes);
  SetOption(4, "template12", "Twelve");
  SetOption(4, "template17", "Seventeen");
  SetOption(4, "call_request12", "Yes");
  // 17 and 200 are no input: they run nothing.
  for (uint8_t input : {17, 200, 12, 12, 17, 12}) Fire(input, rules);
  PumpTwice();
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(Calls("QueueMassNotification("),
            (std::vector<std::string>{"QueueMassNotification(Twelve,1544)", "QueueMassNotification(Twelve,1544)",
                                      "QueueMassNotification(Twelve,1544)"}));
  EXPECT_TRUE(Same(sixteenInputTimes[12], now_));
  EXPECT_EQ(sixteenInputTimes[1].wYear, 0);
  // Each of the three firings of input 12 raises its own call request; they are not merged.
  EXPECT_EQ(mainCommands_.size(), 3u);
}

TEST_F(InputActionsTest, EachRtusInputRunsThatRtusActions) {
  SetOption(4, "template1", "Four");
  SetOption(5, "template1", "Five");
  RtuRecord other = Record(5);
  Fire(1);
  // RTU 5 fires between two firings of RTU 4, so the order of the calls shows that each posted
  // message keeps its own number.
  RunInputActions(5, other, 1, now_, kOrvalentInputRules);
  Fire(1);
  platform::PumpMessages();
  EXPECT_EQ(Calls("QueueMassNotification("),
            (std::vector<std::string>{"QueueMassNotification(Four,1544)", "QueueMassNotification(Five,1544)",
                                      "QueueMassNotification(Four,1544)"}));
}

}  // namespace
}  // namespace speakers_test
