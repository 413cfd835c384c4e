#include "station/speakers/nxbru_status.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "station/speakers/speakers_test_station.h"
#include "station/core/channel_settings.h"
#include "station/link/command_log.h"
#include "station/link/rtu_replies.h"
#include "station/rtuconfig/rtu_record_helpers.h"
#include "station/speakers/nxbru_record.h"
#include "tests/support/nxbru_replies.h"

namespace {

using controllers_test::Event;
using testing_support::NxbruReplyValues;
using testing_support::NxbruStatusReply;

constexpr uint32_t kUnit = 7;

bool SameTime(const SYSTEMTIME& a, const SYSTEMTIME& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class NxbruStatusTest : public speakers_test::SpeakersStation {
 protected:
  void SetUp() override {
    SpeakersStation::SetUp();
    clock_.SetLocal(2026, 3, 15, 12, 0, 0);
    rec_ = FreshRecord(kUnit);
    SetRtuRecordDefaults(&rec_);
    std::strcpy(rec_.numberText, "007");
    std::strcpy(rec_.unitType, "Orvalent-NXBRU");
    std::memset(LastActivationImage + kLastActivationCodes, 0xFF, kMaxRtus);
  }
  void TearDown() override {
    ResetStatusFormatterTable();
    SpeakersStation::TearDown();
  }
  void Decode(const NxbruReplyValues& v) { DecodeBytes(NxbruStatusReply(v)); }
  void DecodeBytes(const std::vector<uint8_t>& info) {
    DecodedLinkFrame f = Frame(kUnit, info);
    FamilyDecoders().nxbruStatus(nullptr, &f, kUnit, 0, 0, static_cast<uint8_t>(info.size()), &rec_);
  }
  SYSTEMTIME Now() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return t;
  }
  // A first reply that settles the record; its events are forgotten.
  void Settle(const NxbruReplyValues& v = {}) {
    Decode(v);
    Events();
  }
  RtuRecord rec_;
};

TEST_F(NxbruStatusTest, FirstReplyStoresTheValuesAndDatesEveryInputAndOutput) {
  NxbruReplyValues v;
  v.flags = 0xA0;  // time encryption and option bit 7
  v.alertCount = 0x1234;
  v.cancelCount = 0x0102;
  v.running = 4;
  v.last = 3;
  v.firmware = {2, 0, 7, 1};
  v.sdCard = 9;
  v.ambient = 61;
  const std::vector<uint8_t> reply = NxbruStatusReply(v);
  ASSERT_EQ(reply.size(), kNxbruReplyBytes);
  const SYSTEMTIME now = Now();
  DecodeBytes(reply);

  EXPECT_EQ(Text(rec_.unitTypeCopy, 20), "Orvalent-NXBRU");
  EXPECT_EQ(Text(rec_.audioCurrentText, 28), "Pass");
  EXPECT_EQ(Text(rec_.familyStatusTexts, 9), "ENABLED");
  EXPECT_EQ(Text(rec_.timeEncryptionFlag, 10), "ENABLED");
  EXPECT_EQ(rec_.statusValue2, 0x1234u);
  EXPECT_EQ(rec_.statusValue1, 0x0102u);
  EXPECT_EQ(rec_.runningFunction, 4);
  EXPECT_EQ(rec_.secondFunction, 3);
  EXPECT_EQ(std::memcmp(rec_.firmwareVersion, reply.data() + 18, 4), 0);
  EXPECT_EQ(NxbruSavedVoiceCount(rec_), 9);
  EXPECT_EQ(NxbruAmbientLevel(rec_), 61);
  // The unit's time as reported; no last-function time: now's.
  EXPECT_EQ(rec_.lastReportStamp.minute, 30);
  EXPECT_EQ(rec_.lastReportStamp.hour, 12);
  EXPECT_EQ(rec_.lastReportStamp.day, 15);
  EXPECT_EQ(rec_.lastReportStamp.month, 3);
  EXPECT_EQ(rec_.unitClock.minute, now.wMinute);
  EXPECT_EQ(rec_.unitClock.hour, now.wHour);
  EXPECT_EQ(rec_.unitClock.day, now.wDay);
  EXPECT_EQ(rec_.unitClock.month, now.wMonth);
  // Every input and output open as before: no event, but each dated now.
  for (uint32_t i = 0; i < kNxbruInputs; ++i) {
    EXPECT_EQ(NxbruInput(rec_, i).flags & kNxbruOpenBit, 1) << i;
    EXPECT_TRUE(SameTime(NxbruInput(rec_, i).changed, now)) << i;
  }
  for (uint32_t k = 0; k < kNxbruOutputs; ++k) {
    EXPECT_EQ(NxbruOutput(rec_, k).flags & kNxbruOpenBit, 1) << k;
    EXPECT_TRUE(SameTime(NxbruOutput(rec_, k).changed, now)) << k;
  }
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(LastMapStatusCode, 2);
}

TEST_F(NxbruStatusTest, InputsAndOutputsLogEveryChangeOnce) {
  Settle();
  struct Step {
    uint16_t activeInputs;
    uint8_t closedOutputs;
    std::vector<Event> events;
  } steps[] = {
      {1u << 4, 0, {{82, 5, 0}}},                 // byte 29 bit 1 clear: input 5 active
      {0, 0, {{81, 5, 0}}},                       // open again
      {0, 0, {}},                                 // stays open
      {0, 0x05, {{84, 1, 0}, {84, 3, 0}}},        // outputs 1 and 3 closed, in order
      {0, 0xFA, {{83, 1, 0}, {84, 2, 0}, {83, 3, 0}, {84, 4, 0}}},  // bits 4..7 are not examined
      {(1u << 15) | 1u, 0x00, {{82, 1, 0}, {82, 16, 0}, {83, 2, 0}, {83, 4, 0}}},
  };
  for (size_t s = 0; s < std::size(steps); ++s) {
    clock_.AdvanceSeconds(60);
    const SYSTEMTIME now = Now();
    NxbruReplyValues v;
    v.activeInputs = steps[s].activeInputs;
    v.closedOutputs = steps[s].closedOutputs;
    Decode(v);
    EXPECT_EQ(Events(), steps[s].events) << "step " << s;
    for (const Event& e : steps[s].events) {
      const int code = std::get<0>(e), sub = std::get<1>(e);
      const RtuStateBlock& b = code <= 82 ? NxbruInput(rec_, sub - 1) : NxbruOutput(rec_, sub - 1);
      EXPECT_TRUE(SameTime(b.changed, now)) << "step " << s << " code " << code << " sub " << sub;
    }
  }
  EXPECT_EQ(NxbruInput(rec_, 0).flags & kNxbruOpenBit, 0);
  EXPECT_EQ(NxbruOutput(rec_, 0).flags & kNxbruOpenBit, 1);
}

TEST_F(NxbruStatusTest, ConditionsLogNewThenRepeatAndRaiseTheStatusCode) {
  std::strcpy(rec_.timeCheckEnable, "ENABLED");
  rec_.hasSdCard = 1;
  Settle();
  struct Step {
    uint8_t flags, timeSync, sdCard;
    std::vector<Event> events;
    uint8_t status;
  } steps[] = {
      {0x00, 0x40, 1, {{18, 0, 0}}, 1},  // time sync failed (bit 6)
      {0x00, 0x40, 1, {{18, 0, 1}}, 1},  // still failed: a repeat
      {0x00, 0x80, 1, {{17, 0, 0}}, 2},  // bit 7 does not count for this unit
      {0x00, 0x00, 0, {{51, 0, 0}}, 1},  // SD card failed
      {0x00, 0x00, 0, {{51, 0, 1}}, 1},
      {0x00, 0x00, 4, {{50, 0, 0}}, 2},
      {0x02, 0x00, 4, {{31, 0, 0}}, 2},  // local activation
      {0x02, 0x00, 4, {{31, 0, 1}}, 2},
      {0x00, 0x00, 4, {{30, 0, 0}}, 2},
      {0x00, 0x00, 4, {}, 2},
  };
  for (size_t s = 0; s < std::size(steps); ++s) {
    NxbruReplyValues v;
    v.flags = steps[s].flags;
    v.timeSync = steps[s].timeSync;
    v.sdCard = steps[s].sdCard;
    Decode(v);
    EXPECT_EQ(Events(), steps[s].events) << "step " << s;
    EXPECT_EQ(LastMapStatusCode, steps[s].status) << "step " << s;
  }
  EXPECT_EQ(Text(rec_.timeSyncText, 25), "Pass");
  EXPECT_EQ(Text(rec_.localActivationText, 26), "Reset");
  EXPECT_EQ(rec_.sdCardFault, 0);
}

TEST_F(NxbruStatusTest, ChecksOffLeaveTheirTextsAndTheSdLatch) {
  std::strcpy(rec_.timeCheckEnable, "DISABLED");
  std::strcpy(rec_.timeSyncText, "Fail");
  rec_.hasSdCard = 0;
  rec_.sdCardFault = 1;
  NxbruReplyValues v;
  v.timeSync = 0x40;
  v.sdCard = 0;
  Decode(v);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(Text(rec_.timeSyncText, 25), "Fail");
  EXPECT_EQ(rec_.sdCardFault, 0);
  EXPECT_EQ(LastMapStatusCode, 2);
}

TEST_F(NxbruStatusTest, LastActivationMask) {
  struct Case {
    uint8_t sent, last, flags;
    bool dataChannel, failedToSound;
    uint8_t mask;
  } cases[] = {
      {0, 255, 0, false, true, 2},    // no function at the unit against 0: a mismatch
      {0, 245, 0, true, true, 0},     // Public Address against 0 while a channel carries data
      {0, 245, 0, false, true, 2},    // ... and without one
      {255, 3, 0, false, true, 0},    // the station sent nothing
      {245, 3, 0, false, true, 2},    // 245 is compared like any other
      {3, 3, 0, false, true, 0},
      {3, 4, 0x02, false, true, 0},   // a local activation explains it
      {3, 4, 0, false, false, 0},     // the check is off: no fault kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.sent) << " " << int(c.last) << " " << int(c.flags));
    rec_.lastActivationFlags = 0;
    base_->failedToSoundCheck = c.failedToSound ? 1 : 0;
    SetChannel(0, c.dataChannel ? kChannelSerial : kChannelDisabled);
    ASSERT_EQ(HasRtuDataChannel(), c.dataChannel);
    LastActivationImage[kLastActivationCodes + kUnit - 1] = c.sent;
    NxbruReplyValues v;
    v.last = c.last;
    v.flags = c.flags;
    std::strcpy(rec_.localActivationText, c.flags != 0 ? "Pass" : "Reset");
    Events();
    clock_.AdvanceSeconds(60);
    const SYSTEMTIME before = rec_.changeTimes[9];
    Decode(v);
    EXPECT_EQ(rec_.lastActivationFlags, c.mask);
    const std::vector<Event> events = Events();
    const bool logged = std::find(events.begin(), events.end(), Event{35, 0, 0}) != events.end();
    EXPECT_EQ(logged, c.mask != 0);
    EXPECT_EQ(LastMapStatusCode, c.mask != 0 ? 1 : 2);
    EXPECT_EQ(SameTime(before, rec_.changeTimes[9]), c.mask == 0);
  }
  // A fault in force: a repeat, then cleared silently with its change time.
  base_->failedToSoundCheck = 1;
  SetChannel(0, kChannelDisabled);
  LastActivationImage[kLastActivationCodes + kUnit - 1] = 5;
  NxbruReplyValues v;
  v.last = 6;
  Decode(v);
  Events();
  clock_.AdvanceSeconds(60);
  Decode(v);
  EXPECT_EQ(Events(), (std::vector<Event>{{35, 0, 1}}));
  v.last = 5;
  clock_.AdvanceSeconds(60);
  Decode(v);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(rec_.lastActivationFlags, 0);
  EXPECT_TRUE(SameTime(rec_.changeTimes[9], Now()));
}

TEST_F(NxbruStatusTest, StampsOutOfRange) {
  Settle();
  const RtuTimeStamp before = rec_.lastReportStamp;
  NxbruReplyValues v;
  v.unitTime = {10, 11, 12, 13};   // month 13: the unit's time is kept, the last-function time cleared ...
  v.lastTime = {60, 1, 1, 1};      // ... and, this one invalid too, becomes now
  clock_.AdvanceSeconds(3600);
  const SYSTEMTIME now = Now();
  Decode(v);
  EXPECT_EQ(std::memcmp(&rec_.lastReportStamp, &before, 4), 0);
  EXPECT_EQ(rec_.unitClock.hour, now.wHour);
  EXPECT_EQ(rec_.unitClock.minute, now.wMinute);
  v.unitTime = {1, 2, 3, 4};
  v.lastTime = {5, 6, 7, 8};
  Decode(v);
  EXPECT_EQ(rec_.lastReportStamp.minute, 1);
  EXPECT_EQ(rec_.lastReportStamp.month, 4);
  EXPECT_EQ(rec_.unitClock.minute, 5);
  EXPECT_EQ(rec_.unitClock.month, 8);
}

// The input the unit reports as fired: on every report that carries it, no
// event of its own, its change time, sound and call request in the tick,
// templates afterwards.
TEST_F(NxbruStatusTest, FiredInputRunsItsActionsOnEveryReport) {
  ASSERT_NO_FATAL_FAILURE(WriteSound(media_.File("siren.wav"), 8000));
  SetOption(kUnit, "audible_alarm12", media_.path() + "\\siren.wav");
  SetOption(kUnit, "call_request12", "YES");
  SetOption(kUnit, "template12", "Lockdown notice");
  SetOption(kUnit, "activation_template12", "Lockdown");
  SetOption(kUnit, "template9", "Nine");
  WriteTemplates({u"Flood", u"Lockdown"});
  Settle();
  ForgetCalls();
  struct Step {
    int8_t fired;
    int dated;  // input whose change time becomes now, 0 none
    std::vector<std::string> templates;
    std::vector<uint32_t> activations;
    size_t callRequests;  // WM_COMMAND 47 to the main window so far
  } steps[] = {
      {12, 12, {"QueueMassNotification(Lockdown notice,1544)"}, {2}, 1},
      {12, 12, {"QueueMassNotification(Lockdown notice,1544)"}, {2}, 2},  // fired again
      {0, 0, {}, {}, 2},
      {12, 12, {"QueueMassNotification(Lockdown notice,1544)"}, {2}, 3},
      {17, 0, {}, {}, 3},  // no input of this unit
      {static_cast<int8_t>(200), 0, {}, {}, 3},
      {9, 9, {"QueueMassNotification(Nine,1544)"}, {}, 3},  // no sound, call or template set
      {-1, 0, {}, {}, 3},
  };
  for (size_t s = 0; s < std::size(steps); ++s) {
    SCOPED_TRACE(testing::Message() << "step " << s);
    const Step& step = steps[s];
    ForgetCalls();
    // The player starts idle, however long the last step's sounds play.
    platform::StopWaveFile();
    clock_.AdvanceSeconds(60);
    const SYSTEMTIME now = Now();
    const RtuRecord before = rec_;
    NxbruReplyValues v;
    v.firedInput = step.fired;
    Decode(v);
    for (uint32_t i = 0; i < kNxbruInputs; ++i) {
      const bool dated = static_cast<int>(i + 1) == step.dated;
      EXPECT_TRUE(SameTime(NxbruInput(rec_, i).changed, dated ? now : NxbruInput(before, i).changed)) << i + 1;
    }
    EXPECT_TRUE(Events().empty());  // the firing itself logs nothing
    // Nothing starts inside the receive tick.
    EXPECT_TRUE(Calls("QueueMassNotification(").empty());
    platform::PumpMessages();
    platform::PumpMessages();
    EXPECT_EQ(Calls("QueueMassNotification("), step.templates);
    EXPECT_EQ(Activations(), step.activations);
    EXPECT_EQ(mainCommands_.size(), step.callRequests);
    Events();  // the activation's own
  }
  EXPECT_EQ(CallRequest(kUnit), 1u);
  // The alarm sound played on each firing of input 12 (the activation adds its own).
  const std::vector<uint32_t> sounds = SoundsPlayed();
  EXPECT_EQ(std::count(sounds.begin(), sounds.end(), 8000u), 3);
}

}  // namespace
