/*
 * Runs ActivateRecord on a test station and checks what it leaves behind: queued frames, recorded
 * calls, the questions asked and the shared StandingPollRequest, RepeatActivation and IP lists. A
 * test builds a record with Record and AddDestination, adjusts settings, unit types or channels,
 * and hands it to Activate. That state outlives a single activation, so tests that loop over cases
 * call ResetLinkState first in each round. Timers run just where a test starts them; elsewhere the
 * frames stay in the queue, where they can be read. A record given a window also needs scripted
 * answers for the boxes it is to get past.
 */
#include "station/activation/activate_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/wav.h"
#include "station/activation/activation_test_station.h"
#include "station/activation/function_codes.h"
#include "station/audio/text_to_speech.h"
#include "station/core/users_test_records.h"
#include "station/core/rtu_ini.h"
#include "tests/support/link_command_recorder.h"

namespace activation_test {
namespace {

// Kind of an activation frame without an RTU map; the Dynamic Zoning tests expect 18 for one that
// carries a map.
constexpr uint8_t kActivationKind = 16;

class ActivateRecordTest : public ActivationStation {};

// ---- one RTU, the function code space ---------------------------------------------

TEST_F(ActivateRecordTest, OneRtuQueuesItsActivationAndSignAndReturnsTheDuration) {
  struct Case {
    uint32_t duration;
    uint32_t expected;
  };
  // Durations 0 and 1 are both raised to the least value of 2, while 30 is returned as set.
  for (const Case c : {Case{0, 2}, Case{1, 2}, Case{30, 30}}) {
    ResetLinkState();
    ForgetCalls();
    SetTiming(1, c.duration, 0);
    EXPECT_EQ(Activate(Record(1, kDestinationRtu, 5)), c.expected);
    // A frame is compared as kind, function byte and destination. The function byte is one less
    // than the code here, so function 1 travels as 0.
    EXPECT_EQ(Frames(), (std::vector<Frame>{{kActivationKind, 0, 5}}));
    // The arguments read as destination 5, group flag 0 and no map.
    EXPECT_EQ(Calls("SendSignMessage"), (std::vector<std::string>{"SendSignMessage(5,0,none,)"}));
    EXPECT_EQ(Calls("PublishActivation").size(), 1u);
  }
}

// Code 61 shows the shift by ten: it becomes function 51, so its wire byte is 50 and its 40
// seconds come from the timing of 51. Code 52 keeps its own 15 seconds although a timing of 100 is
// set for that number, and that timing's interval of 50 must not arm the repeat.
TEST_F(ActivateRecordTest, SpecialCodesMapToTheirWireCodesAndDurations) {
  SetTiming(51, 40, 0);
  struct Case {
    uint8_t code;
    uint8_t wire;  // the function byte of the frame
    uint32_t duration;
  };
  for (const Case c : {Case{51, 254, 5}, Case{52, 255, 15}, Case{53, 253, 5}, Case{60, 59, 2}, Case{61, 50, 40},
                       Case{211, 211, 2}}) {
    ResetLinkState();
    SetTiming(52, 100, 50);  // never used by Quiet Test
    EXPECT_EQ(Activate(Record(c.code, kDestinationRtu, 3)), c.duration) << int(c.code);
    EXPECT_EQ(Frames(), (std::vector<Frame>{{kActivationKind, c.wire, 3}})) << int(c.code);
    EXPECT_EQ(RepeatActivation.interval, 0u);
  }
}

// The record does not set the auto-poll flag; the code alone arms the poll. publishPending stays 0
// because a poll-only request leaves that field untouched.
TEST_F(ActivateRecordTest, PollRequestSendsNothingAndPollsAfterOneSecond) {
  EXPECT_EQ(Activate(Record(kCodePollRequest, kDestinationRtu, 7)), 2u);
  EXPECT_EQ(Count(), 0u);
  EXPECT_TRUE(Calls("SendSignMessage").empty());
  EXPECT_EQ(StandingPollRequest.followUpSeconds, 1);
  EXPECT_EQ(StandingPollRequest.mode, 1u);
  EXPECT_EQ(StandingPollRequest.numbers[0], 7u);
  EXPECT_EQ(StandingPollRequest.publishPending, 0u);
}

// One record holds all three kinds of destination. The group flag is 0 for the RTU and for the
// all-call at 300, and 1 for zone 2 at 302. No frame may be queued beside the sign calls.
TEST_F(ActivateRecordTest, SignTimeSyncSendsOnlyTheSignsTime) {
  ActivationRecord rec = Record(kCodeSignTimeSync, kDestinationRtu, 4);
  AddDestination(rec, kDestinationAllCall, 0);
  AddDestination(rec, kDestinationZoneA, 2);
  EXPECT_EQ(Activate(rec), 2u);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(Calls("SendSign"), (std::vector<std::string>{"SendSignTimeSync(4,0)", "SendSignTimeSync(300,0)",
                                                          "SendSignTimeSync(302,1)"}));
}

// The frame carries the actual number 12, not the 40 that was asked for. Number 41 belongs to no
// unit and is passed over, and the activation still counts as carried out.
TEST_F(ActivateRecordTest, AnUnmappedRtuNumberIsSkippedSilently) {
  // RTU 12 shows as 040; RTU 41 shows as 999, so nobody shows as 041.
  WriteSiteMapping({{12, 40}, {40, 12}, {41, 999}});
  ActivationRecord rec = Record(1, kDestinationRtu, 40);
  AddDestination(rec, kDestinationRtu, 41);
  EXPECT_EQ(Activate(rec), 2u);
  EXPECT_EQ(Frames(), (std::vector<Frame>{{kActivationKind, 0, 12}}));
}

// Numbers 17 and 300 must be missing from the poll list as well as from the queue, so a skipped
// unit is not polled either. RTU 16, the last one the station has, comes after them and is still
// reached.
TEST_F(ActivateRecordTest, ASingleRtuOutsideTheStationsRtusIsSkipped) {
  // No mapping.dat: every number stands for itself.
  ActivationRecord rec = Record(1, kDestinationRtu, 17);  // the station has 16
  AddDestination(rec, kDestinationRtu, 300);              // the all-call's address
  AddDestination(rec, kDestinationRtu, 16);
  rec.flags |= kActivationAutoPoll;
  EXPECT_EQ(Activate(rec), 2u);
  EXPECT_EQ(Frames(), (std::vector<Frame>{{kActivationKind, 0, 16}}));
  EXPECT_EQ(StandingPollRequest.numbers[0], 16u);
  EXPECT_EQ(StandingPollRequest.numbers[1], 0u);
}

// ---- all-call and zones ---------------------------------------------------------------

TEST_F(ActivateRecordTest, AllCallGoesToTheGroupAddressThreeTimesWithRepeatFlag) {
  ActivationRecord rec = Record(2, kDestinationAllCall, 0);
  EXPECT_EQ(Activate(rec), 2u);
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(Entry(0).destination, 300u);
  EXPECT_EQ(Entry(0).function, 1);

  ResetLinkState();
  // With the flag set, one all-call becomes three queued copies, numbered 0, 1 and 2 in
  // repeatIndex.
  rec.flags |= kActivationRepeatAllCall;
  Activate(rec);
  ASSERT_EQ(Count(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Entry(i).repeatIndex, i);
}

// The group gets a single frame at 300 + 3, while its members appear one by one in the poll list.
// The hold is 20 seconds, as the station has neither a satellite channel nor a HAXL*408N.
TEST_F(ActivateRecordTest, ZoneActivatesItsGroupAndPollsItsMembers) {
  SetZone(3, {12, 34});
  ActivationRecord rec = Record(1, kDestinationZoneB, 3);
  rec.flags |= kActivationAutoPoll;
  EXPECT_EQ(Activate(rec), 2u);
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(Entry(0).destination, 303u);
  EXPECT_EQ(Calls("SendSignMessage"), (std::vector<std::string>{"SendSignMessage(303,1,none,)"}));
  EXPECT_EQ(StandingPollRequest.numbers[0], 12u);
  EXPECT_EQ(StandingPollRequest.numbers[1], 34u);
  EXPECT_EQ(StandingPollRequest.numbers[2], 0u);
  EXPECT_EQ(StandingPollRequest.followUpSeconds, 20);
  EXPECT_EQ(StandingPollRequest.mode, 1u);
  EXPECT_EQ(StandingPollRequest.publishPending, 1u);
  EXPECT_EQ(StandingPollRequest.serverPolls, 1u);
}

TEST_F(ActivateRecordTest, ZoneMembersEndAtTheFirstNumberOutsideTheRtuRange) {
  struct Case {
    uint32_t rtuCount;
    std::vector<uint32_t> members;
    std::vector<uint32_t> targets;
  };
  // The 6 behind the stopping number shows that the rest of the list is not read. The limit
  // depends on the station: 512 ends the list with 16 RTUs but is a member when there are 512,
  // while 511 is accepted in both.
  for (const Case& c : {Case{16, {5, 0, 6}, {5}}, Case{16, {5, 512, 6}, {5}}, Case{16, {5, 511, 6}, {5, 511, 6}},
                        Case{512, {5, 512, 6}, {5, 512, 6}}}) {
    ResetLinkState();
    RtuCount = c.rtuCount;
    SetZone(1, c.members);
    ActivationRecord rec = Record(1, kDestinationZoneA, 1);
    rec.flags |= kActivationAutoPoll;
    Activate(rec);
    std::vector<uint32_t> targets;
    for (uint32_t n : StandingPollRequest.numbers) {
      if (n == 0) break;
      targets.push_back(n);
    }
    EXPECT_EQ(targets, c.targets) << c.rtuCount;
  }
}

// Zone 0 and zone 500 come first, so the frame for zone 2 shows that a skipped zone does not end
// the walk. Of the two, only zone 500 is looked for in the log.
TEST_F(ActivateRecordTest, AZoneOutsideTheZoneFileIsSkipped) {
  ActivationRecord rec = Record(1, kDestinationZoneA, 0);
  AddDestination(rec, kDestinationZoneA, 500);  // would address 800, the extended all-call
  AddDestination(rec, kDestinationZoneA, 2);
  Activate(rec);
  EXPECT_EQ(Frames(), (std::vector<Frame>{{kActivationKind, 0, 302}}));
  EXPECT_NE(ErrorLog().find("Zone 500 not activated: there is no such zone"), std::string::npos) << ErrorLog();
}

TEST_F(ActivateRecordTest, AZoneAboveSixteenNeedsDynamicZoningElseItIsSkippedAndLogged) {
  // On a full station 300 + z is a real RTU: zone 20 must never reach RTU 320.
  ASSERT_NO_FATAL_FAILURE(FillStation(512));
  struct Case {
    uint8_t dynamicZoning;
    std::vector<uint32_t> destinations;
  };
  // The same three zones run twice. With Dynamic Zoning off, zone 20 vanishes between 316 and 302;
  // with it on, the zone goes out at 320.
  for (const Case& c : {Case{0, {316, 302}}, Case{1, {316, 320, 302}}}) {
    ResetLinkState();
    SetZone(16, {5});
    SetZone(20, {9});
    base_->dynamicZoning = c.dynamicZoning;
    // The log grows over both rounds, so just the text added after this point is searched.
    const std::string logBefore = ErrorLog();
    ActivationRecord rec = Record(1, kDestinationZoneA, 16);
    AddDestination(rec, kDestinationZoneB, 20);
    AddDestination(rec, kDestinationZoneA, 2);
    rec.flags |= kActivationAutoPoll;
    EXPECT_EQ(Activate(rec), 2u);
    std::vector<uint32_t> destinations;
    for (const Frame& f : Frames()) destinations.push_back(f.destination);
    EXPECT_EQ(destinations, c.destinations) << int(c.dynamicZoning);
    EXPECT_EQ(StandingPollRequest.numbers[0], 5u);
    // RTU 9 is a member of zone 20 alone. If the zone is refused, its members must not be in the
    // poll list, so the limit has to be checked before they are added.
    const bool memberNine = std::find(std::begin(StandingPollRequest.numbers), std::end(StandingPollRequest.numbers),
                                      9u) != std::end(StandingPollRequest.numbers);
    EXPECT_EQ(memberNine, c.dynamicZoning != 0);
    const std::string logged = ErrorLog().substr(logBefore.size());
    if (c.dynamicZoning) {
      EXPECT_EQ(logged.find("Zone 20"), std::string::npos) << logged;
    } else {
      EXPECT_NE(logged.find("Zone 20 not activated: zones above 16 need Dynamic Zoning"), std::string::npos) << logged;
    }
  }
}

TEST_F(ActivateRecordTest, RtuFiveHundredTwelveIsATargetOfAFullStation) {
  ASSERT_NO_FATAL_FAILURE(FillStation(512));
  ActivationRecord rec = Record(1, kDestinationRtu, 512);
  rec.flags |= kActivationAutoPoll;
  Activate(rec);
  EXPECT_EQ(Frames(), (std::vector<Frame>{{kActivationKind, 0, 512}}));
  EXPECT_EQ(StandingPollRequest.numbers[0], 512u);

  // Under Dynamic Zoning it is the last bit of the group frame's map.
  ResetLinkState();
  base_->dynamicZoning = 1;
  // A single RTU would go to its own address, so a second one is needed to get a group frame with
  // a map.
  AddDestination(rec, kDestinationRtu, 511);
  Activate(rec);
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(Entry(0).destination, 999u);
  // Bits run from the highest down. RTU 512 is (512 - 1) / 8 = byte 63, last bit, 0x01; RTU 511 is
  // the bit before it, 0x02; together they make 0x03.
  EXPECT_EQ(Entry(0).rtuMap.bytes[63], 0x03);
}

TEST_F(ActivateRecordTest, EntryTwoHundredFiftyFiveOfAFullRecordIsNeverUsed) {
  // Held on the heap because a record is 74,368 bytes, the size of the repeat record less its 12
  // bytes of counters.
  auto rec = std::make_unique<ActivationRecord>(Record(1, kDestinationRtu, 2));
  for (uint32_t i = 0; i < 255; ++i) rec->destinations[i] = {7, 1};  // a kind nobody knows
  rec->destinations[255] = {kDestinationRtu, 5};
  std::memset(rec->recipients, 'x', sizeof rec->recipients);  // no name ends
  EXPECT_EQ(Activate(*rec), 2u);
  // Kind 7 is skipped 255 times and RTU 5 in the last entry is cut off by the sealing, so no frame
  // appears. The recipients pass validation and are queued once, although none of their names had
  // an end.
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(TakeNoticeCalls().massNotifications.size(), 1u);

  // What a client station hands on has the terminators in place.
  IsClientStation = 1;
  auto sent = std::make_unique<ActivationRecord>();
  SetLinkCommandResponder([&sent](const LinkCommandRequest& r) {
    if (r.command == kLinkSendActivation && r.record != nullptr) std::memcpy(sent.get(), r.record, sizeof *sent);
    return 1;
  });
  EXPECT_EQ(Activate(*rec), 2u);
  // The responder refers to a local of this test, so it is taken out before that local goes away.
  SetLinkCommandResponder({});
  // Entry 254 still arrives as it was given; the sealing clears the last entry of each list and
  // closes the text of the one before.
  EXPECT_EQ(sent->destinations[254].kind, 7u);
  EXPECT_EQ(sent->destinations[255].kind, 0u);
  EXPECT_EQ(sent->recipients[254].name[255], '\0');
  EXPECT_EQ(sent->recipients[255].name[0], '\0');
}

// ---- Dynamic Zoning -----------------------------------------------------------------------

TEST_F(ActivateRecordTest, DynamicZoningSendsTheSinglesAsOneGroupFrameWithTheirMap) {
  base_->dynamicZoning = 1;
  ActivationRecord rec = Record(1, kDestinationRtu, 3);
  AddDestination(rec, kDestinationRtu, 10);
  Activate(rec);
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(Entry(0).destination, 999u);
  EXPECT_EQ(Entry(0).kind, 18);
  // RTU 3 is the third bit of byte 0 counted from the top, 0x20. RTU 10 is the second bit of byte
  // 1, 0x40. The global map keeps the same bits after the call.
  EXPECT_EQ(Entry(0).rtuMap.bytes[0], 0x20);
  EXPECT_EQ(Entry(0).rtuMap.bytes[1], 0x40);
  EXPECT_EQ(ActivationRtuMap.bytes[0], 0x20);
  EXPECT_EQ(ActivationRtuMap.bytes[1], 0x40);
  EXPECT_EQ(Calls("SendSignMessage"), (std::vector<std::string>{"SendSignMessage(999,1,map,)"}));
}

// One single is no group even under Dynamic Zoning: the frame has the plain kind and the RTU's own
// address instead of 999.
TEST_F(ActivateRecordTest, DynamicZoningSendsASingleRtuToItsOwnAddress) {
  base_->dynamicZoning = 1;
  Activate(Record(1, kDestinationRtu, 3));
  EXPECT_EQ(Frames(), (std::vector<Frame>{{kActivationKind, 0, 3}}));
}

// Zone 40 lies above the sixteen zones allowed without Dynamic Zoning and goes to 300 + 40. Its
// member 9 is the top bit of byte 1, 0x80. The repeat flag gives a zone three copies too.
TEST_F(ActivateRecordTest, DynamicZoningZoneCarriesItsMembersMap) {
  base_->dynamicZoning = 1;
  SetZone(40, {9});
  ActivationRecord rec = Record(1, kDestinationZoneA, 40);
  rec.flags |= kActivationRepeatAllCall;
  Activate(rec);
  ASSERT_EQ(Count(), 3u);
  EXPECT_EQ(Entry(0).kind, 18);
  EXPECT_EQ(Entry(0).destination, 340u);
  EXPECT_EQ(Entry(0).rtuMap.bytes[1], 0x80);
}

// ---- the follow-up poll's hold ------------------------------------------------------------

TEST_F(ActivateRecordTest, FollowUpHoldIsSixtySecondsWithSatelliteOrAnEarlyHaxlUnit) {
  ActivationRecord rec = Record(1, kDestinationRtu, 2);
  rec.flags |= kActivationAutoPoll;
  Activate(rec);
  EXPECT_EQ(StandingPollRequest.followUpSeconds, 20);

  // Index 16 is the last record looked at (17 records).
  RtuRecord extra = FreshRecord(17);
  std::strcpy(extra.unitType, "HAXL*408N");
  RtuRecord* p = &extra;
  ASSERT_EQ(write_rtu(&p, 16), kRtuRecordSize);
  // RtuCount must be raised as well, since no more records are read than the station has RTUs.
  // Once it is back at 16, the same record is still in the file but no longer looked at, and the
  // hold falls to 20.
  RtuCount = 17;
  ResetLinkState();
  Activate(rec);
  EXPECT_EQ(StandingPollRequest.followUpSeconds, 60);
  RtuCount = 16;  // index 16 is then no RTU
  ResetLinkState();
  Activate(rec);
  EXPECT_EQ(StandingPollRequest.followUpSeconds, 20);

  ResetLinkState();
  SetChannel(1, kChannelSkyWave);
  Activate(rec);
  EXPECT_EQ(StandingPollRequest.followUpSeconds, 60);
}

// Each frame sent puts the full hold back, so the wait is measured from the last of the three
// all-call copies and not from the moment of activation.
TEST_F(ActivateRecordTest, FollowUpPollComesTheHoldAfterTheLastFrameLeaves) {
  StartTimers();
  // The housekeeping second counts the follow-up poll down.
  SetTimer(mainWindow_, 3, 1000, [](HWND, UINT, UINT_PTR, DWORD) { CountDownFollowUpPolls(); });
  struct Case {
    const char* what;
    uint8_t channelMode;
    const char* unitType;  // of RTU 9
  };
  // The first case gets its 60 seconds from the channel mode. The second uses another mode, so
  // there they can come only from the type of RTU 9.
  for (const Case& c : {Case{"satellite channel", kChannelSkyWave, "KTW-5000"},
                        Case{"HAXL*408N among the first records", kChannelSkyWaveIdp, "HAXL*408N"}}) {
    ResetLinkState();
    statusTexts_.clear();
    SetChannel(1, c.channelMode);
    SetUnitType(9, c.unitType);
    ActivationRecord rec = Record(1, kDestinationAllCall, 0);
    rec.flags |= kActivationAutoPoll | kActivationRepeatAllCall;
    Activate(rec);
    ASSERT_EQ(Count(), 3u) << c.what;
    // Long enough for the three copies to leave and the 60 seconds to pass after them.
    Run(90000);
    uint64_t lastActivation = 0, firstPoll = 0;
    for (const auto& s : statusTexts_) {
      // Each text in part 1 before the first poll moves lastActivation on, so it ends at the last
      // activation frame. Texts after that poll are ignored.
      if (s.part != 1) continue;
      if (s.text.rfind(u"Poll Request", 0) == 0) {
        if (firstPoll == 0) firstPoll = s.tick;
      } else if (firstPoll == 0) {
        lastActivation = s.tick;
      }
    }
    ASSERT_NE(lastActivation, 0u) << c.what;
    ASSERT_NE(firstPoll, 0u) << c.what;
    // Counted in whole seconds of the housekeeping timer, then sent on the next tick.
    EXPECT_GE(firstPoll - lastActivation, 59000u) << c.what;
    EXPECT_LE(firstPoll - lastActivation, 60050u) << c.what;
  }
}

// ---- validation, confirmation, password, Demo Mode ---------------------------------------

TEST_F(ActivateRecordTest, ValidationWithoutAWindowRefusesSilently) {
  ActivationRecord unnamed = Record(1, kDestinationRtu, 2, u"");
  EXPECT_EQ(Activate(unnamed), 0u);
  ActivationRecord nowhere = Record(1, kDestinationRtu, 2);
  // The list still names RTU 2, yet the record is refused: validation goes by the flags.
  nowhere.flags = 0;
  EXPECT_EQ(Activate(nowhere), 0u);
  EXPECT_EQ(Count(), 0u);
  EXPECT_TRUE(ui_.Questions().empty());
  EXPECT_TRUE(Calls("Publish").empty());
}

// One question means that the refusal came before the confirmation. In the second part the flags
// are 0 and a recipient's name alone lets the record through to the confirmation, which is
// answered with OK.
TEST_F(ActivateRecordTest, ValidationWithAWindowShowsWhatIsMissing) {
  EXPECT_EQ(Activate(Record(1, kDestinationRtu, 2, u""), 0, mainWindow_), 0u);
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"Hotkey, function or destination RTU is unnamed or undefined!");
  // A mass-notification recipient alone is enough.
  ActivationRecord notify = Record(1, kDestinationRtu, 2);
  notify.flags = 0;
  std::strcpy(notify.recipients[0].name, "Staff");
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDOK));
  EXPECT_EQ(Activate(notify, 0, mainWindow_), 2u);
}

TEST_F(ActivateRecordTest, IncompleteToneTimingsAreRefusedOnADuotoneChannel) {
  SetChannel(0, kChannelNq4100PSerial, kChannelFlagDuotone);
  // The digits have a digit time but no gap time, which makes the timing incomplete.
  ActivationRecord rec = Record(1, kDestinationRtu, 2);
  std::strcpy(rec.tones.dtmfDigits, "123");
  std::strcpy(rec.tones.digitTimeMs, "100");
  EXPECT_EQ(Activate(rec, 0, mainWindow_), 0u);
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"Invalid DTMF or Duotone timing parameters");
  // A tone thread writes to the log on its own time, so the test waits for it before looking.
  // Finding nothing shows that the refused record started no tones.
  WaitForToneThreads();
  EXPECT_EQ(ErrorLog().find("Tones not sent"), std::string::npos);

  // Complete timings: the tones go to the tone thread, a record without destinations is valid.
  std::strcpy(rec.tones.gapTimeMs, "50");
  // With no flags and no destination left, the digits are all that makes this record valid.
  rec.flags = 0;
  rec.destinations[0] = {};
  EXPECT_EQ(Activate(rec), 2u);
  // (Without the encoder library the tone thread logs what it could not send.)
  WaitForToneThreads();
  EXPECT_NE(ErrorLog().find("Tones not sent: the tone encoder library is not loaded (DTMF \"123\", tone A \"\")"),
            std::string::npos);
  // From the hot-keys window the tones show in its progress list.
  const HWND hotKeys = OpenWindow(LinkWindow::kHotKeys, nullptr);
  // The call above had no window and asked nothing; this one has a parent, so the confirmation
  // needs an answer.
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDOK));
  EXPECT_EQ(Activate(rec, 0, hotKeys), 2u);
  const auto progress = Calls("Progress");
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_NE(progress[0].find("DTMF Duotone"), std::string::npos);
}

TEST_F(ActivateRecordTest, ConfirmationIsAskedAndCancelLeavesEverythingAsItWas) {
  SetTiming(1, 120, 30);
  // The 77 is a marker: it would be zeroed if the cancelled activation got as far as clearing the
  // repeat.
  RepeatActivation.secondsLeft = 77;
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDCANCEL));
  EXPECT_EQ(Activate(Record(1, kDestinationRtu, 2, u"Fire"), 0, mainWindow_), 0u);
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"About to Activate: Fire");
  EXPECT_EQ(ui_.Questions()[0].caption, u"Warning");
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(RepeatActivation.secondsLeft, 77);

  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDOK));
  EXPECT_EQ(Activate(Record(1, kDestinationRtu, 2, u"Fire"), 0, mainWindow_), 120u);
  EXPECT_EQ(Count(), 1u);
}

// OK is pressed and the result is still 0, because Demo Mode is tested after the confirmation. The
// caption shows that the operator was told. With the flag the same record goes out, and without a
// window it asks nothing.
TEST_F(ActivateRecordTest, DemoModeConfirmsAsDemoAndSendsNothingUnlessOverridden) {
  SetDemoMode(true);
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDOK));
  EXPECT_EQ(Activate(Record(1, kDestinationRtu, 2), 0, mainWindow_), 0u);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"Demo Mode"}));
  EXPECT_EQ(Count(), 0u);
  EXPECT_TRUE(Calls("Publish").empty());
  // A client station's request (flags 2) is carried out.
  EXPECT_EQ(Activate(Record(1, kDestinationRtu, 2), kActivateInDemoMode), 2u);
  EXPECT_EQ(Count(), 1u);
}

// The whole file is returned, so a comparison before and after shows any change to an account.
std::string UsersFileBytes() {
  std::string bytes;
  platform::ReadWholeFile(UserFilePath(UserFile::kUsers), bytes);
  return bytes;
}

TEST_F(ActivateRecordTest, PasswordRequiredForActivationIsCheckedFirst) {
  SetUl2572Enabled(true);  // even then, a wrong activation password locks nobody out
  CurrentUser.flags = kUserActivationPassword;
  platform::CopyU16(CurrentUser.name, sizeof CurrentUser.name, u"Ann");
  using Answer = testing_support::ScriptedUi::Answer;
  using users_testing::Account;
  const UserRecord ann = Account(u"Ann", u"secret");
  const UserRecord locked = Account(u"Ann", u"secret", false, true);
  const UserRecord lockedAdmin = Account(u"Ann", u"secret", true, true);
  struct Case {
    const char* what;
    std::vector<UserRecord> accounts;
    bool cancel;
    std::u16string typed;
    uint32_t expected;
  };
  // Two accounts named Ann show that the first match decides, whether the second has the password
  // typed or the first is locked. A locked administrator still gets in, while a locked ordinary
  // user does not.
  const Case cases[] = {
      {"right password", {ann}, false, u"secret", 2},
      {"wrong password", {ann}, false, u"wrong", 0},
      {"cancelled", {ann}, true, u"", 0},
      {"locked out", {locked}, false, u"secret", 0},
      {"locked-out administrator", {lockedAdmin}, false, u"secret", 2},
      {"only the login's record counts", {ann, Account(u"Ann", u"other")}, false, u"other", 0},
      {"a locked first record", {locked, ann}, false, u"secret", 0},
      {"names compare exactly", {Account(u"ann", u"secret")}, false, u"secret", 0},
      {"an older record's text password", {users_testing::OlderAccount(u"Ann", u"secret")}, false, u"secret", 2},
  };
  for (const Case& c : cases) {
    ResetLinkState();
    ASSERT_TRUE(users_testing::WriteUsers(c.accounts)) << c.what;
    const std::string before_file = UsersFileBytes();
    // The questions of earlier cases stay in the list, so each case looks at those from this index
    // on.
    const size_t before = ui_.Questions().size();
    ui_.Queue(c.cancel ? Answer::Cancel() : Answer::Text(c.typed));
    // A refused password never reaches the confirmation, so an answer is queued for it only when
    // the case is to succeed.
    if (c.expected != 0) ui_.Queue(Answer::Button(IDOK));
    EXPECT_EQ(Activate(Record(1, kDestinationRtu, 2), 0, mainWindow_), c.expected) << c.what;
    const auto q = ui_.Questions();
    ASSERT_GT(q.size(), before) << c.what;
    EXPECT_TRUE(q[before].password) << c.what;
    EXPECT_EQ(q[before].caption, u"Activation Password") << c.what;
    EXPECT_EQ(q[before].text, u"Password required for activation!") << c.what;
    // A refused password is shown; a cancel ends without another box.
    const size_t boxes = c.cancel ? 1 : 2;
    ASSERT_EQ(q.size() - before, boxes) << c.what;
    if (!c.cancel) {
      EXPECT_EQ(q.back().text, c.expected != 0 ? u"About to Activate: Siren" : u"Invalid Password!") << c.what;
    }
    EXPECT_EQ(Count(), c.expected != 0 ? 1u : 0u) << c.what;
    // A wrong activation password is no failed login: u2008 is not written.
    EXPECT_EQ(UsersFileBytes(), before_file) << c.what;
  }
}

TEST_F(ActivateRecordTest, DynamicVoiceWarningAsksBeforeTheConfirmation) {
  SetUnitType(4, "TVS-200");
  ASSERT_TRUE(platform::WriteIniString(u"RTU 004", u"Code01_Opcode01", u"3", data_.File("rtu.ini")));
  // The voice opcode sits in the second step, so the search has to go past the 3 in the first.
  ASSERT_TRUE(platform::WriteIniString(u"RTU 004", u"Code01_Opcode02", u"10", data_.File("rtu.ini")));
  ActivationRecord rec = Record(1, kDestinationRtu, 4);
  EXPECT_EQ(NeedsVoiceMessage(rec), 1);
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDCANCEL));
  EXPECT_EQ(Activate(rec, 0, mainWindow_), 0u);
  // Cancel at the warning ends the activation, and the confirmation is never shown.
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].caption, u"Warning");
  EXPECT_NE(ui_.Questions()[0].text.find(u"Dynamic Voice"), std::u16string::npos);
  // With a voice message, or for a special code, nothing is asked about it.
  rec.voiceMessages[0] = 7;
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDOK));
  EXPECT_EQ(Activate(rec, 0, mainWindow_), 2u);
  rec.function = kCodeCancel;
  EXPECT_EQ(NeedsVoiceMessage(rec), 0);
  // The rtu.ini steps are still in place here; the type alone rules the unit out.
  SetUnitType(4, "KTW-5000");
  rec.function = 1;
  EXPECT_EQ(NeedsVoiceMessage(rec), 0);
}

// ---- repeat arming, relays, client and peer ------------------------------------------------

TEST_F(ActivateRecordTest, ATimedCodeWithAnIntervalArmsTheRepeatAndAResendLeavesIt) {
  SetTiming(5, 180, 60);
  const ActivationRecord rec = Record(5, kDestinationRtu, 2, u"Tornado");
  EXPECT_EQ(Activate(rec), 180u);
  EXPECT_EQ(RepeatActivation.secondsLeft, 180);
  EXPECT_EQ(RepeatActivation.interval, 60u);
  EXPECT_EQ(RepeatActivation.secondsToNext, 60u);
  EXPECT_EQ(ActivationName(RepeatActivation.record), u"Tornado");

  // Set to a value the timing would not give: a resend that armed the repeat again would bring
  // back 180.
  RepeatActivation.secondsLeft = 100;
  Activate(rec, kActivateResend);
  EXPECT_EQ(RepeatActivation.secondsLeft, 100);
  // Any other activation ends it.
  Activate(Record(kCodeCancel, kDestinationAllCall, 0));
  EXPECT_EQ(RepeatActivation.secondsLeft, 0);
  EXPECT_EQ(RepeatActivation.interval, 0u);
}

TEST_F(ActivateRecordTest, HotKeysOneToFiftyDriveTheirRelays) {
  ActivationRecord rec = Record(1, kDestinationRtu, 2);
  rec.hotKey = 50;
  Activate(rec);
  rec.hotKey = 51;
  Activate(rec);
  // One call for two activations: hot key 50 drives its relays, and 51 is past the last key that
  // has any.
  EXPECT_EQ(Calls("DriveHotkeyRelays"), (std::vector<std::string>{"DriveHotkeyRelays(50)"}));
}

// The memory comparison also shows that sealing leaves a well-formed record unchanged. The client
// queues no frame itself but still publishes the activation once.
TEST_F(ActivateRecordTest, AClientStationForwardsTheWholeRecord) {
  IsClientStation = 1;
  const ActivationRecord rec = Record(1, kDestinationZoneA, 3, u"Flood");
  auto sent = std::make_unique<ActivationRecord>();
  SetLinkCommandResponder([&sent](const LinkCommandRequest& r) {
    if (r.command == kLinkSendActivation && r.record != nullptr) std::memcpy(sent.get(), r.record, sizeof *sent);
    return 1;
  });
  EXPECT_EQ(Activate(rec), 2u);
  SetLinkCommandResponder({});
  const auto requests = TakeLinkCommandRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().command, kLinkSendActivation);
  EXPECT_EQ(std::memcmp(sent.get(), &rec, sizeof rec), 0);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(Calls("PublishActivation").size(), 1u);
}

// The hand-over comes before the walk, so the all-call is not expanded here and the queue stays
// empty.
TEST_F(ActivateRecordTest, WaveFileAndSpeechGoToTheVoiceRepeater) {
  base_->voiceRepeater = 3;
  EXPECT_EQ(Activate(Record(kCodeWaveFile, kDestinationAllCall, 0, u"Msg")), 5u);
  EXPECT_EQ(IpLinkDestinationList[0], 902u);  // the record went to the peer station (3 + 899)
  EXPECT_EQ(Count(), 0u);
}

// ---- announcements, mass notification ----------------------------------------------------

TEST_F(ActivateRecordTest, WaveFileAnnouncementArmsTheUnitsAndSendsTheFileOnceTheQueueDrained) {
  SetChannel(0, kChannelNq4100PSerial);  // a radio channel
  // The arming frame can leave the queue only while timers run, and the audio waits for that.
  StartTimers();
  ActivationRecord rec = Record(kCodeWaveFile, kDestinationRtu, 6);
  std::strcpy(rec.wavePath, "/media/evacuate.wav");
  const uint64_t start = GetTickCount64();
  EXPECT_EQ(Activate(rec), 5u);
  // The unit got function 1, one way, before the audio; the queue then drained.
  EXPECT_EQ(Count(), 0u);
  EXPECT_GE(GetTickCount64() - start, 1000u);  // the settle and the 1 s wait
  // The last argument tells the road: 0 for radio, 1 for the IP link.
  EXPECT_EQ(Calls("SendWaveFile"), (std::vector<std::string>{"SendWaveFile(evacuate.wav,0)"}));
  EXPECT_EQ(waitCursor_, (std::vector<CursorChange>{{true, 0}, {false, 1}}));  // around the file
}

TEST_F(ActivateRecordTest, SpeechAnnouncementIsSpokenIntoTempWav) {
  SetChannel(0, kChannelIpLink);
  StartTimers();
  ActivationRecord rec = Record(kCodeTextToSpeech, kDestinationRtu, 6);
  platform::CopyU16(rec.speechText, sizeof rec.speechText, u"Leave now");
  ASSERT_EQ(InitTextToSpeech(1), 0);
  EXPECT_EQ(Activate(rec), 5u);
  // Spoken at 8,000 Hz: no channel carries radio audio.
  const auto spoken = platform::ReadWavFile(platform::ResolveDataPath(DataFolder, "temp.wav"));
  // Speech is switched off before the assertion, so a missing file cannot end the test with it
  // still on.
  InitTextToSpeech(0);
  ASSERT_TRUE(spoken);
  EXPECT_EQ(spoken->format, (platform::WavFormat{1, 8000, 8}));
  EXPECT_GT(spoken->samples.size(), 2000u);
  // The one-way arming frame put the unit into the IP audio destinations.
  EXPECT_EQ(Calls("SendWaveFile"), (std::vector<std::string>{"SendWaveFile(temp.wav,1)"}));
}

TEST_F(ActivateRecordTest, AWaitWithoutAnyTimerDoesNotHang) {
  SetChannel(0, kChannelNq4100PSerial);
  ActivationRecord rec = Record(kCodeWaveFile, kDestinationRtu, 6);
  const uint64_t start = GetTickCount64();
  EXPECT_EQ(Activate(rec), 5u);  // no sequencer runs: the frame stays queued
  EXPECT_EQ(Calls("SendWaveFile").size(), 1u);
  // Exactly 1,000 ms: with no timer that could empty the queue, the settling wait gives up at once
  // instead of using its limit of two minutes.
  EXPECT_EQ(GetTickCount64() - start, 1000u);  // only the radio's plain 1 s wait
}

// Repeater setting 2 stands for address 901, which enters the audio list ahead of the unit. Cases
// without a repeater list no audio entries, because OneRtu adds none itself there.
TEST_F(ActivateRecordTest, AnnouncementArmsEachUnitTypeItsOwnWay) {
  SetChannel(0, kChannelIpLink);  // no timers run: the frames stay queued
  constexpr uint8_t kAnnounceKind = 4;
  struct Case {
    const char* type;
    int8_t peer;
    std::vector<std::pair<uint8_t, uint32_t>> frames;  // (kind, destination)
    std::vector<uint16_t> audio;                       // the IP audio destinations added here
  };
  const Case cases[] = {
      {"KTW-5000", 0, {{kActivationKind, 6}}, {}},
      {"Orvalent-S2", 0, {{kAnnounceKind, 6}}, {}},
      {"Orvalent-NX", 0, {{kActivationKind, 6}, {kAnnounceKind, 6}}, {}},
      {"YDNT-B", 0, {{kActivationKind, 6}, {kAnnounceKind, 6}}, {}},
      {"KTW-5000", 2, {{kActivationKind, 6}}, {901, 6}},
      {"Orvalent-S2", 2, {{kActivationKind, 6}, {kAnnounceKind, 6}}, {901, 6}},
  };
  ASSERT_EQ(InitTextToSpeech(1), 0);
  const std::string spoken = platform::ResolveDataPath(DataFolder, "temp.wav");
  for (const Case& c : cases) {
    ResetLinkState();
    ForgetCalls();
    // Removed in each round, or the file of an earlier case would satisfy the check at the end.
    std::remove(spoken.c_str());
    base_->voiceRepeater = c.peer;
    SetUnitType(6, c.type);
    // This code is used because wave files and text-to-speech would go to the peer station
    // whenever a repeater is set.
    ActivationRecord rec = Record(kCodeSpeakNotification, kDestinationRtu, 6);
    std::strcpy(rec.messageText, "Go inside");
    EXPECT_EQ(Activate(rec), 5u) << c.type;
    std::vector<std::pair<uint8_t, uint32_t>> frames;
    for (uint32_t i = 0; i < Count(); ++i) {
      frames.emplace_back(Entry(i).kind, Entry(i).destination);
      if (Entry(i).kind == kActivationKind) {
        EXPECT_EQ(Entry(i).function, 0) << c.type;  // function 1
        EXPECT_EQ(Entry(i).oneWay, 1) << c.type;
      }
    }
    EXPECT_EQ(frames, c.frames) << c.type << " peer " << int(c.peer);
    for (size_t i = 0; i < c.audio.size(); ++i) EXPECT_EQ(IpLinkAudioDestinationList[i], c.audio[i]) << c.type;
    const auto sound = platform::ReadWavFile(spoken);
    ASSERT_TRUE(sound) << c.type;
    EXPECT_EQ(sound->format.sampleRate, 8000u) << c.type;
  }
  InitTextToSpeech(0);
}

// The subject comes from the activation's name and the text from the message field; the four
// expiry hours arrive as the lifetime.
TEST_F(ActivateRecordTest, RecipientsQueueTheMassNotificationMessage) {
  ActivationRecord rec = Record(1, kDestinationRtu, 2, u"Chemical leak");
  std::strcpy(rec.recipients[0].name, "Responders");
  std::strcpy(rec.messageText, "Shelter in place");
  rec.priority = 'H';
  rec.expiryHours = 4;
  Activate(rec);
  const auto notices = TakeNoticeCalls().massNotifications;
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].op, 0);
  EXPECT_EQ(notices[0].priority, 'H');
  EXPECT_EQ(notices[0].text, "Shelter in place");
  EXPECT_EQ(notices[0].subject, "Chemical leak");
  EXPECT_EQ(notices[0].lifetime, 4u);
}

TEST_F(ActivateRecordTest, AddActivationTargetKeepsEachNumberOnceUpToFiveHundredTwelve) {
  EXPECT_EQ(AddActivationTarget(5), 1);
  EXPECT_EQ(AddActivationTarget(5), 0);
  // With the 5 already stored, 6 to 516 are 511 more numbers, which makes 512. The list is then
  // full, so 600 is turned away although it is new.
  for (uint32_t n = 6; n < 517; ++n) ASSERT_EQ(AddActivationTarget(n), 1);
  EXPECT_EQ(AddActivationTarget(600), 0);
}

}  // namespace
}  // namespace activation_test
