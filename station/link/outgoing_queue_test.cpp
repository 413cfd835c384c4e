/*
 * Drives the outgoing queue and its sequencer with a simulated clock and checks which frames go
 * out, when, and what happens to RTUs that never reply. Tests queue frames through the command
 * layer, let 25 ms steps pass, then look at the head entry, the tick counters, the recorded send
 * times and the RTU records. The first fixture runs the station's timers, while the second calls
 * the sequencer step directly so that the poll cycle's timer cannot interfere. Queue, counters and
 * settings are globals, so tests that loop over a case table reset the link state at the start of
 * each pass, and settings must be changed before the frame is queued or timed out.
 */
#include "station/link/outgoing_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "station/core/system_log_record.h"
#include "station/link/link_test_station.h"
#include "tests/support/link_command_recorder.h"

namespace link_test {
namespace {

// With the timers started in SetUp, Run both advances the clock and fires the sequencer. Ticks
// only converts a time to 25 ms steps, unlike the method of the same name in the second fixture,
// which performs them.
class SequencerTest : public LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    StartTimers();
  }
  static uint32_t Ticks(uint64_t ms) { return static_cast<uint32_t>(ms / 25); }
};

// Three transmissions with a delay of 5 s: the send time is kept in whole seconds and the elapsed
// time must exceed 5, so each time-out falls at 6 s. The frames go at about 0, 6 and 12 s and the
// failure comes at about 18 s.
TEST_F(SequencerTest, PollIsRetriedAfterTheRetryDelayThenFailsTheRtu) {
  ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
  Run(25);
  ASSERT_EQ(SentTicks().size(), 1u);
  EXPECT_EQ(Entry(0).state, QueueEntryState::kAwaitingReply);
  // The counter is 1 while the entry is merely queued, so it reads 2 after the first transmission,
  // not 1.
  EXPECT_EQ(Entry(0).transmissions, 2u);
  Run(5000);  // whole seconds: not yet more than 5 s
  EXPECT_EQ(SentTicks().size(), 1u);
  Run(1000);
  EXPECT_EQ(SentTicks().size(), 2u);
  Run(6000);
  EXPECT_EQ(SentTicks().size(), 3u);
  EXPECT_EQ(Count(), 1u);
  Run(6000);  // the third time-out: failure, removal on the next free tick
  EXPECT_EQ(SentTicks().size(), 3u);
  EXPECT_EQ(Count(), 0u);
  const RtuRecord rec = Record(5);
  EXPECT_EQ(rec.commState, 1);
  EXPECT_EQ(rec.mapCode, 1u);
  EXPECT_EQ(platform::FieldText(rec.overallStatusText, 9), "Alarm");
  // The map state is indexed from 0, so RTU 5 is element 4, whereas Record takes the RTU number
  // itself.
  EXPECT_EQ(RtuMapState[4].commFail, 1u);
  EXPECT_EQ(RtuMapState[4].colourClass, kMapViolet);
  EXPECT_EQ(StatusTexts(1).back(), u"Fail");
}

// A count of "0" or an empty field still gives one transmission, because the frame is sent before
// its tries are compared with the setting. The 20 s run leaves room for two time-outs of 6 s and
// the removal.
TEST_F(SequencerTest, TriesCountTransmissionsAndAtLeastOneIsMade) {
  struct Case {
    const char* tries;  // "#Trys" as the settings record holds it
    size_t sends;
  };
  for (const Case& c : {Case{"0", 1}, Case{"", 1}, Case{"1", 1}, Case{"2", 2}}) {
    ResetLinkState();
    statusTexts_.clear();
    // The whole field is zeroed first because the copy below takes only the digits without a
    // terminator. For the empty case nothing is copied at all.
    std::memset(base_->sendTriesText, 0, sizeof base_->sendTriesText);
    std::memcpy(base_->sendTriesText, c.tries, std::strlen(c.tries));
    // The preceding case left RTU 5 failed; without this the check at the end could pass on the
    // old state.
    EditRecord(5, [](RtuRecord& r) { r.commState = 0; });
    ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
    Run(20000);
    EXPECT_EQ(SentTicks().size(), c.sends) << '"' << c.tries << '"';
    EXPECT_EQ(Count(), 0u);
    EXPECT_EQ(Record(5).commState, 1) << '"' << c.tries << '"';
  }
}

// The number of tries applies to each route separately. With "1", route 1 gets one transmission,
// the time-out rebuilds the same entry for route 2 with one more, and only the second time-out
// marks the RTU.
TEST_F(SequencerTest, SecondRouteIsTriedBeforeTheRtuFails) {
  // The length 2 takes in the terminator, so the text ends after its one digit.
  std::memcpy(base_->sendTriesText, "1", 2);
  EditRecord(5, [](RtuRecord& r) { std::strcpy(r.relayRoute2[0], "009"); });
  ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
  Run(25);
  EXPECT_EQ(Entry(0).route, 1);
  Run(6000);  // route 1 failed: rebuilt through route 2, not marked
  EXPECT_EQ(Record(5).commState, 0);
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(Entry(0).route, 2);
  // The information bytes begin at 19 + 7 x relays, and one relay gives 26. The rebuilt frame
  // therefore has a different layout from a direct one.
  EXPECT_EQ(Entry(0).infoOffset, 26u);  // the relay 009
  EXPECT_EQ(SentTicks().size(), 2u);    // sent again on the next tick
  EXPECT_EQ(Entry(0).kind, 12);
  Run(6000);
  EXPECT_EQ(Record(5).commState, 1);
  EXPECT_EQ(Count(), 0u);
}

// A group activation with repeats is queued as three separate entries, and the pause after a sent
// copy is what spaces them. Interval "5" gives 175 ticks, so sends lie 176 x 25 = 4400 ms apart;
// "0" still leaves 5 ticks, which makes 150 ms.
TEST_F(SequencerTest, ZoneCopiesAreSpacedByTheRepeatInterval) {
  struct Case {
    const char* interval;
    uint32_t spacing;  // ticks of pause between copies
  };
  for (const Case& c : {Case{"5", 175}, Case{"0", 5}}) {
    ResetLinkState();
    statusTexts_.clear();
    SetIni("system", "repeat_interval", c.interval);
    ASSERT_EQ(SendActivation(5, 303, 1, 0), 1);
    ASSERT_EQ(Count(), 3u);
    Run(20000);
    const std::vector<uint64_t> sent = SentTicks();
    ASSERT_EQ(sent.size(), 3u) << c.interval;
    // The pause, then one tick to remove the sent copy, then the next one goes.
    EXPECT_EQ(Ticks(sent[1] - sent[0]), c.spacing + 1) << c.interval;
    EXPECT_EQ(Ticks(sent[2] - sent[1]), c.spacing + 1) << c.interval;
    EXPECT_EQ(Count(), 0u);
  }
}

// Checks the pause set in the very tick that sends the head: 20 ticks are 500 ms, 40 are 1 s and
// 175 are 4.375 s. The pause depends on the frame itself and also on what is queued behind it, as
// the group copy and sign cases show.
TEST_F(SequencerTest, PauseAfterEachKindOfFrame) {
  // Both arrays are static so that the lambdas in the table can use them without a capture.
  static const uint8_t kPaArm[] = {4};
  static const uint8_t kSign[] = {8, 'H', 'i'};
  struct Case {
    const char* what;
    std::function<void()> queue;
    QueueEntryState state;  // of the head once sent
    int32_t pause;          // ticks
  };
  const Case cases[] = {
      {"poll", [] { PollRtu(5, nullptr, 0); }, QueueEntryState::kAwaitingReply, 20},
      {"last group copy", [] { SendActivation(5, 303, 0, 0); }, QueueEntryState::kDone, 20},
      {"group copy with more behind", [] { SendActivation(5, 303, 1, 0); }, QueueEntryState::kDone, 175},
      {"PA arm", [] { SendRtuData(7, kPaArm, 1, 0, nullptr); }, QueueEntryState::kDone, 40},
      {"one-way", [] { SendActivation(5, 7, 0, 1); }, QueueEntryState::kDone, 40},
      {"sign behind",
       [] {
         SendActivation(5, 7, 0, 0);
         SendRtuData(7, kSign, 3, 0, nullptr);
       },
       QueueEntryState::kAwaitingReply, 40},
  };
  for (const Case& c : cases) {
    ResetLinkState();
    c.queue();
    Run(25);
    // A head that expects no reply is already done at this point but still occupies its slot,
    // since removal waits for a later free tick.
    ASSERT_GE(Count(), 1u) << c.what;
    EXPECT_EQ(Entry(0).state, c.state) << c.what;
    EXPECT_EQ(SendPauseTicks.load(), c.pause) << c.what;
  }
}

// On this channel a broadcast is followed by GapTicks instead of the usual send pause. While the
// gap is non-zero the sequencer does nothing but count it down, so nothing else can be handled
// during those 20 ticks (500 ms).
TEST_F(SequencerTest, SatelliteChannelStandsStillAfterABroadcast) {
  SetChannel(1, kChannelSkyWave);
  ASSERT_EQ(SendActivation(5, 303, 0, 0), 1);
  Run(25);
  EXPECT_EQ(GapTicks, 20);
  EXPECT_EQ(SendPauseTicks.load(), 0);
  // 40 ticks, more than the gap of 20, so the zero found after the poll shows that a frame
  // awaiting a reply sets no gap of its own.
  Run(1000);
  ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
  Run(25);
  EXPECT_EQ(GapTicks, 0);
}

// The time inside a queued activation is refreshed at transmission for interval 12 but left as
// queued for 13. The value 256 is refreshed too, like a small interval; its low eight bits are 0.
// The clock moves on by 2 min 5 s between queueing and sending, so a refreshed frame differs in
// both minute and second.
TEST_F(SequencerTest, RepeatIntervalDecidesWhetherActivationsAreRestamped) {
  struct Case {
    const char* interval;
    bool restamped;
  };
  for (const Case& c : {Case{"12", true}, Case{"13", false}, Case{"256", true}}) {
    ResetLinkState();
    SetIni("system", "repeat_interval", c.interval);
    clock_.SetUtc(1773576000);  // 12:00:00
    ASSERT_EQ(SendActivation(5, 7, 0, 1), 1);  // one-way: no reply holds the queue
    ASSERT_EQ(PollRtu(7, nullptr, 0), 1);
    clock_.SetUtc(1773576000 + 125);  // 12:02:05
    Run(25);
    EXPECT_EQ(Info(0)[2], c.restamped ? 0x02 : 0x00) << c.interval;  // minute
    EXPECT_EQ(Info(0)[6], c.restamped ? 0x05 : 0x00) << c.interval;  // second
    // The checksum leaves out "BEG" in front (3 bytes) and the two checksum bytes plus "END"
    // behind (5 bytes), hence length - 8 from offset 3. Its high byte is stored 5 bytes before the
    // end. A refreshed time makes the old checksum wrong, so it has to be computed again after the
    // stamp.
    const uint16_t crc = Crc16(Entry(0).frame + 3, Entry(0).frameLength - 8);
    EXPECT_EQ(Entry(0).frame[Entry(0).frameLength - 5], crc >> 8);
    ASSERT_EQ(Count(), 2u);
    // The one-way activation pauses the queue for 40 ticks (1 s); 2 s let it be removed and the
    // poll be sent, yet are too short for the poll to time out.
    Run(2000);
    ASSERT_GE(Count(), 1u);
    EXPECT_EQ(Entry(0).kind, 12);
    EXPECT_EQ(Info(0)[1], 0x02) << c.interval;  // polls are always restamped
  }
}

// With a message list the second and the year are the last two information bytes, at 26 and 27,
// not at the place used by a plain activation. The relay also moves the start of the information
// bytes from 19 to 26, so the stamp must be placed relative to the entry's offset.
TEST_F(SequencerTest, ActivationWithMessagesIsRestampedAtItsSecondAndYear) {
  AesModeFlag = 1;
  EditRecord(7, [](RtuRecord& r) { std::strcpy(r.relayRoute1[0], "003"); });
  uint16_t messages[20] = {3, 4};
  ASSERT_EQ(SendMessageActivation(5, 7, messages, 0, 0, nullptr), 1);
  clock_.SetUtc(1773576000 + 17);  // 2026-03-15 12:00:17
  Run(25);
  const std::vector<uint8_t> info = Info(0);
  ASSERT_EQ(info.size(), 28u);
  EXPECT_EQ(Entry(0).infoOffset, 26u);
  // Each nibble holds a decimal digit: second 17 is 0x17 and the year 2026 is 0x26.
  EXPECT_EQ(info[26], 0x17);
  EXPECT_EQ(info[27], 0x26);
  // With the AES mode on, the part between "BEG" and "END" has to stay a multiple of 16 bytes
  // after the stamp.
  EXPECT_EQ((Entry(0).frameLength - 6) % 16, 0u);
}

// The purge takes out the poll although it is in flight, and the counter reset between the two
// activations, so the remaining entries must close up without changing order. It then sets a gap
// of 100 ticks (2.5 s).
TEST_F(SequencerTest, PurgeKeepsActivationsInOrderAndStandsStill) {
  ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
  Run(25);
  ASSERT_EQ(Entry(0).state, QueueEntryState::kAwaitingReply);
  ASSERT_EQ(SendActivation(6, 8, 0, 0), 1);
  ASSERT_EQ(SendClearCounters(9), 1);
  ASSERT_EQ(SendActivation(7, 9, 0, 0), 1);
  // Non-zero values stand in for a running poll cycle, so that the zeros checked below prove the
  // purge ended it.
  StandingPollRequest.followUpSeconds = 30;
  PollCycleStart = 5;
  PurgeNonActivationFrames();
  ASSERT_EQ(Count(), 2u);
  EXPECT_EQ(Entry(0).function, 5);  // code 6 on the wire
  EXPECT_EQ(Entry(1).function, 6);
  EXPECT_EQ(GapTicks, 100);
  EXPECT_EQ(StandingPollRequest.followUpSeconds, 0);
  EXPECT_EQ(PollCycleStart, 0);
  const size_t before = SentTicks().size();
  // Exactly the 100 ticks of the gap: the last one only brings the counter to 0, and the next tick
  // is the first that may send.
  Run(100 * 25);
  EXPECT_EQ(SentTicks().size(), before);
  Run(25);
  EXPECT_EQ(SentTicks().size(), before + 1);
}

// Try counting belongs to the queue entry and not to the RTU. Removing the entry drops its pending
// time-out with it, so the RTU is not marked and a later poll gets its full two tries.
TEST_F(SequencerTest, APollPurgedBeforeItsLastTimeOutFailsNoRtuAndTheNextPollStartsItsTriesAgain) {
  std::memcpy(base_->sendTriesText, "2", 2);
  ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
  Run(25);
  Run(6000);  // the first time-out: the second and last try
  ASSERT_EQ(SentTicks().size(), 2u);
  ASSERT_EQ(Entry(0).state, QueueEntryState::kAwaitingReply);
  // An activation starts before that try times out: the poll goes, unfailed.
  PurgeNonActivationFrames();
  ASSERT_EQ(SendActivation(6, 8, 0, 1), 1);  // one way: no reply awaited
  Run(20000);
  // Two transmissions of the purged poll and one of the activation; the new poll below adds two
  // more, which makes 5.
  EXPECT_EQ(SentTicks().size(), 3u);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(Record(5).commState, 0);
  // A new poll is a new entry: two tries again before the failure.
  ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
  Run(25);
  Run(6000);
  EXPECT_EQ(SentTicks().size(), 5u);
  EXPECT_EQ(Record(5).commState, 0);
  Run(6000);
  EXPECT_EQ(SentTicks().size(), 5u);
  EXPECT_EQ(Record(5).commState, 1);
}

// A transmission puts a running follow-up countdown back to the hold it was armed with, so 45
// returns to 60 and 7 to 20. A countdown at 0 is not running and must stay 0, otherwise any frame
// would start a follow-up poll.
TEST_F(SequencerTest, TransmissionRestoresTheHoldOfARunningFollowUpCountdown) {
  struct Case {
    int8_t countdown;
    int8_t hold;  // chosen when the poll was armed
    int8_t after;
  };
  for (const Case& c : {Case{45, 60, 60}, Case{7, 20, 20}, Case{0, 60, 0}}) {
    ResetLinkState();
    StandingPollRequest.followUpSeconds = c.countdown;
    StandingPollRequest.followUpHold = c.hold;
    ASSERT_EQ(SendActivation(5, 7, 0, 0), 1);
    Run(25);
    // The casts are needed because an int8_t would be printed as a character.
    EXPECT_EQ(StandingPollRequest.followUpSeconds, c.after) << int(c.countdown) << " " << int(c.hold);
    EXPECT_EQ(TransmitSettleTicks, 10u);
  }
}

// The time-out of a programming frame removes the other entries built for the same RTU, so the
// second block is never sent to a unit that missed the first. The group activation and the one for
// RTU 6 stay and go out afterwards.
TEST_F(SequencerTest, FailedProgrammingRemovesOnlyThatRtusEntries) {
  std::memcpy(base_->sendTriesText, "1", 2);
  const uint8_t block[] = {'x', 'y'};
  // The last argument is an index from 0, so 4 means RTU 5.
  ASSERT_EQ(SendRtuText(block, 65535, 2, 4), 1);  // RTU 5
  ASSERT_EQ(SendRtuText(block, 65535, 2, 4), 1);
  ASSERT_EQ(SendActivation(5, 303, 0, 0), 1);
  ASSERT_EQ(SendActivation(5, 6, 0, 0), 1);
  Run(25);
  // The wait is 5 + 10 s and must be exceeded, so 16 s is the first whole second that triggers it.
  Run(16000);  // programming: time-out + 10 s
  ASSERT_GE(Count(), 1u);
  for (uint32_t i = 0; i < Count(); ++i) EXPECT_NE(Entry(i).kind, 1) << i;
  EXPECT_EQ(Record(5).commState, 1);
  Run(20000);
  EXPECT_EQ(SentTicks().size(), 3u);  // one programming frame, both activations
}

// A base unit's frame carries a code above 899, which is turned back into an RTU number only when
// the poll fails. If the record is no longer a base unit by then, the code leads to no RTU: the
// entry is still removed, but nothing is marked.
TEST_F(SequencerTest, BaseUnitFailsThroughItsRecordOrSilentlyWithoutIt) {
  struct Case {
    const char* typeAtFailure;  // the unit type of RTU 9 when its poll fails
    uint8_t marked;
  };
  for (const Case& c : {Case{"BASE-977", 1}, Case{"KTW-5000", 0}}) {
    ResetLinkState();
    std::memcpy(base_->sendTriesText, "1", 2);
    EditRecord(9, [](RtuRecord& r) {
      std::strcpy(r.unitType, "BASE-977");
      r.commState = 0;
    });
    ASSERT_EQ(PollRtu(9, nullptr, 0), 1);
    Run(25);
    EditRecord(9, [&](RtuRecord& r) { std::strcpy(r.unitType, c.typeAtFailure); });
    Run(7000);
    EXPECT_EQ(Count(), 0u) << c.typeAtFailure;
    EXPECT_EQ(Record(9).commState, c.marked) << c.typeAtFailure;
  }
}

// The upload's time-out stands still while an audio buffer is set, then runs for 5 + 15 s. It
// drops this RTU's entries after a single transmission, without using up the remaining tries and
// without declaring a failure.
TEST_F(SequencerTest, VoiceUploadWaitsForItsStreamThenDropsOnlyThatRtusEntries) {
  std::vector<Received> voice;
  OpenWindow(LinkWindow::kDigitalVoice, &voice);
  const uint8_t add[] = {3, 1, 7, 0};
  ASSERT_EQ(SendRtuData(5, add, sizeof add, 0, nullptr), 1);
  ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
  ASSERT_EQ(SendActivation(5, 6, 0, 0), 1);
  // Only the pointer being non-null matters here; it marks the audio as still streaming.
  static const uint8_t kAudio[1] = {0};
  AudioStreamBuffer = kAudio;
  Run(60000);  // while the audio streams the reply time-out does not run
  AudioStreamBuffer = nullptr;
  EXPECT_EQ(SentTicks().size(), 1u);
  EXPECT_EQ(Count(), 3u);
  Run(20000);  // "Retry Delay" 5 + 15 s, counted from the end of the stream
  EXPECT_EQ(Count(), 3u);
  Run(1000);
  ASSERT_EQ(Count(), 1u);  // RTU 5's upload and poll are gone, RTU 6's activation stays
  EXPECT_EQ(Entry(0).rtuNumber, 6u);
  EXPECT_EQ(Entry(0).kind, 16);
  // The Digital Voice window is told once that the upload is over, even though two entries were
  // removed.
  EXPECT_EQ(std::count_if(voice.begin(), voice.end(), [](const Received& r) { return r.msg == WM_USER + 3; }), 1);
  EXPECT_EQ(SentTicks().size(), 1u);  // the upload was not sent again
  EXPECT_EQ(Record(5).commState, 0);  // tries were left: no failure
}

TEST_F(SequencerTest, AckQueueHeadMovesTheRestUp) {
  ASSERT_EQ(SendActivation(5, 5, 0, 0), 1);
  ASSERT_EQ(SendActivation(6, 6, 0, 0), 1);
  AckQueueHead('N');
  EXPECT_EQ(Count(), 2u);
  AckQueueHead('Y');
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(Entry(0).rtuNumber, 6u);
  // The slot vacated at the end is cleared, so no stale copy of the moved entry remains behind the
  // live ones.
  EXPECT_EQ(Entry(1).frameLength, 0u);
  AckQueueHead('Y');
  // One removal more than there are entries: the count is unsigned and would wrap to a huge number
  // if an empty queue were decremented.
  AckQueueHead('Y');
  EXPECT_EQ(Count(), 0u);
}

// Emptying the queue must also reset the cycle's start time, the reply states and the standing
// request; the poll cycle would otherwise go on waiting for polls that no longer exist.
TEST_F(SequencerTest, ClearEndsThePollCycle) {
  ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
  PollCycleStart = 100;
  PollReplyState[3] = 1;
  StandingPollRequest.mode = 2;
  ClearOutgoingQueue();
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(PollCycleStart, 0);
  EXPECT_EQ(PollReplyState[3], 0);
  EXPECT_EQ(StandingPollRequest.mode, 0u);
}

// On a client station both calls only hand a request to the server station, and both use the same
// command, 20.
TEST_F(SequencerTest, ClientStationAsksItsServerInstead) {
  IsClientStation = 1;
  ClearOutgoingQueue();
  PurgeNonActivationFrames();
  const auto requests = TakeLinkCommandRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].command, 20);
  EXPECT_EQ(requests[1].command, 20);
  // The flag is global and is put back for the tests that follow.
  IsClientStation = 0;
}

// For an RTU whose communication mode is "1" the failure is not recorded; its status is merely
// published again.
TEST_F(SequencerTest, CommFailOfAnOutOfServiceRtuOnlyRefreshesIt) {
  char16_t mode[] = u"1";
  AccessRtuConfigIni(1, 5, u"CommunicationMode", mode, sizeof mode);
  MarkRtuCommFail(5, 1);
  EXPECT_EQ(Record(5).commState, 0);
  EXPECT_EQ(Calls("PublishRtuStatus(5)").size(), 1u);
  // RTU numbers start at 1, so 0 and one past the last are the nearest values that would index
  // outside the tables.
  MarkRtuCommFail(0, 1);
  MarkRtuCommFail(kRtus + 1, 1);  // outside 1..RtuCount: nothing
}

// The sequencer driven tick by tick, without the poll cycle's timer.
class SequencerByHandTest : public LinkStation {
 protected:
  // The clock moves before each step, so the sequencer sees the new time. A duration that is no
  // multiple of 25 is rounded up to a whole step; 6000 ms make 240 steps.
  void Ticks(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 25) {
      clock_.AdvanceMillis(25);
      OutgoingTick();
    }
  }
  // The event codes of the system log's records, oldest first.
  std::vector<uint8_t> LoggedEvents() {
    std::string bytes;
    if (!platform::ReadWholeFile(data_.File("alarmlog.dat"), bytes)) return {};
    std::vector<uint8_t> codes;
    // The condition skips an incomplete record at the end of the file, and an unreadable file
    // counts as no events.
    for (size_t at = 0; at + kSystemLogRecordSize <= bytes.size(); at += kSystemLogRecordSize) {
      SystemLogRecord rec;
      std::memcpy(&rec, bytes.data() + at, sizeof rec);
      codes.push_back(rec.eventCode);
    }
    return codes;
  }
};

// The entry is removed after the last time-out in all three cases, but the RTU is marked only if
// it was silent everywhere and no poll cycle is running. During a cycle its row in the RTU list is
// selected instead; row 6 is RTU 7.
TEST_F(SequencerByHandTest, LastTimeOutMarksTheRtuOnlyWhenNothingElseAccountsForIt) {
  struct Case {
    const char* what;
    bool heardElsewhere;  // a frame of the RTU came in on another channel
    bool pollCycle;
    uint8_t marked;
    size_t rowsSelected;
  };
  const Case cases[] = {
      {"silent", false, false, 1, 0},
      {"heard on another channel", true, false, 0, 0},
      {"during a poll cycle", false, true, 0, 1},
  };
  for (const Case& c : cases) {
    ResetLinkState();
    ForgetCalls();
    OpenWindow(LinkWindow::kRtuList, nullptr);
    std::memcpy(base_->sendTriesText, "1", 2);
    EditRecord(7, [](RtuRecord& r) { r.commState = 0; });
    ASSERT_EQ(PollRtu(7, nullptr, 0), 1);
    Ticks(25);
    ASSERT_EQ(Entry(0).state, QueueEntryState::kAwaitingReply);
    // Set after the transmission, so it counts as heard while the reply was still awaited. This
    // table is indexed by the RTU number itself, unlike the map state below.
    if (c.heardElsewhere) ChannelHeard[7][2] = 1;
    if (c.pollCycle) PollCycleStart = UnixTimeNow();
    Ticks(6000);
    EXPECT_EQ(Count(), 0u) << c.what;
    EXPECT_EQ(Record(7).commState, c.marked) << c.what;
    EXPECT_EQ(RtuMapState[6].commFail, c.marked) << c.what;
    EXPECT_EQ(Calls("SelectRtuListRow(6)").size(), c.rowsSelected) << c.what;
    // The cycle's start time must not carry over into the next case or test.
    EndPollCycle();
  }
}

// If the sequencer tested the pause and decremented it in two separate steps, the other thread
// could clear it in between and the result would be -1. Many short rounds starting from 1 make
// that interleaving likely to show.
TEST_F(SequencerByHandTest, PauseClearedByAFrameFromAnotherThreadNeverGoesBelowZero) {
  // The control-station link thread queues frames (and so clears a running
  // pause) while the UI thread counts the pause down.
  std::atomic<bool> stop{false};
  std::thread linkThread([&] {
    while (!stop.load()) {
      // Declared inside the loop because a failed exchange overwrites it with the value found, and
      // the next attempt must compare with 1 again.
      int32_t running = 1;
      SendPauseTicks.compare_exchange_strong(running, 0);
    }
  });
  int32_t lowest = 0;
  for (int i = 0; i < 300000 && lowest >= 0; ++i) {
    SendPauseTicks = 1;
    OutgoingTick();
    lowest = std::min(lowest, SendPauseTicks.load());
  }
  // The thread has to be stopped and joined before the function returns, as destroying a joinable
  // std::thread terminates the program; an ASSERT placed before this would risk that.
  stop = true;
  linkThread.join();
  EXPECT_EQ(lowest, 0);  // below 0 the sequencer would wait for the next frame queued
}

// The list flag governs the progress lines, the status text and the end of an upload, and the last
// also needs the failed RTU to be the one selected: index 6 is RTU 7, index 2 is not. The map
// redraw, the intercom message and the firmware progress line come in every case.
TEST_F(SequencerByHandTest, CommFailTellsTheOpenWindows) {
  struct Case {
    uint8_t listFlag;
    uint32_t selectedRtu;  // index of the Digital Voice window's RTU
    size_t progressLines;
    size_t uploadEnds;
  };
  for (const Case& c : {Case{1, 6, 4, 1}, Case{1, 2, 4, 0}, Case{0, 6, 0, 0}}) {
    ResetLinkState();
    ForgetCalls();
    statusTexts_.clear();
    std::vector<Received> map, intercom, voice;
    OpenWindow(LinkWindow::kSiteMap, &map);
    OpenWindow(LinkWindow::kIntercom, &intercom);
    OpenWindow(LinkWindow::kDigitalVoice, &voice);
    for (LinkWindow w : {LinkWindow::kHotKeys, LinkWindow::kManualActivation, LinkWindow::kSendMessage,
                         LinkWindow::kFirmwareUpdate}) {
      OpenWindow(w, nullptr);
    }
    SelectedRtu = c.selectedRtu;
    MarkRtuCommFail(7, c.listFlag);
    Run(0);  // deliver the posted messages
    const std::string tag = "list flag " + std::to_string(c.listFlag) + ", selected " + std::to_string(c.selectedRtu);
    EXPECT_EQ(Calls("Progress(").size(), c.progressLines) << tag;
    EXPECT_EQ(Calls("AddFirmwareProgressLine(7, Fail)").size(), 1u) << tag;
    const auto count = [](const std::vector<Received>& log, UINT msg, WPARAM w) {
      return std::count_if(log.begin(), log.end(), [&](const Received& r) { return r.msg == msg && r.w == w; });
    };
    EXPECT_EQ(std::count_if(map.begin(), map.end(),
                            [](const Received& r) { return r.msg == WM_COMMAND && r.w == kMapRedrawCommand && r.l == 7; }),
              1)
        << tag;
    EXPECT_EQ(count(intercom, WM_USER + 2, 7), 1) << tag;
    EXPECT_EQ(static_cast<size_t>(count(voice, WM_USER + 3, 0)), c.uploadEnds) << tag;
    EXPECT_EQ(StatusTexts(1).size(), c.listFlag != 0 ? 1u : 0u) << tag;
    // The windows write into this pass's local logs, so they must be gone before the vectors are.
    // Clearing the handles keeps later messages from being sent to destroyed windows.
    for (HWND h : windows_) platform::DestroyWindowHandle(h);
    windows_.clear();
    for (uint32_t w = 0; w < static_cast<uint32_t>(LinkWindow::kCount); ++w) {
      SetLinkWindowHandle(static_cast<LinkWindow>(w), nullptr);
    }
  }
}

// With the option on, a failed activation sets reason flag 0x02 and logs event 35; with it off,
// neither happens. The reason is logged only on the first failure, while event 12 is logged for
// each one: once from the time-out and once from the direct call, hence 2.
TEST_F(SequencerByHandTest, FailedActivationNotesItsReasonOnceWhenTheCheckIsOn) {
  struct Case {
    uint32_t check;  // the settings record's activation-check option
    uint8_t flags;
    size_t reasonEvents;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{1, 0x02, 1}}) {
    ResetLinkState();
    std::memcpy(base_->sendTriesText, "1", 2);
    base_->failedToSoundCheck = c.check;
    EditRecord(7, [](RtuRecord& r) {
      r.commState = 0;
      RtuReasonFlags(r) = 0;
    });
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));  // the log appends to an existing file
    ASSERT_EQ(SendActivation(5, 7, 0, 0), 1);
    Ticks(25);
    Ticks(6000);  // the RTU reports function 255, not the 5 it was sent
    ASSERT_EQ(Count(), 0u);
    RtuRecord rec = Record(7);
    EXPECT_EQ(rec.commState, 1);
    EXPECT_EQ(RtuReasonFlags(rec), c.flags) << c.check;
    MarkRtuCommFail(7, 0);  // a second failure adds to the flags but logs no second reason
    rec = Record(7);
    EXPECT_EQ(RtuReasonFlags(rec), c.flags) << c.check;
    const std::vector<uint8_t> events = LoggedEvents();
    EXPECT_EQ(static_cast<size_t>(std::count(events.begin(), events.end(), 35)), c.reasonEvents) << c.check;
    EXPECT_EQ(std::count(events.begin(), events.end(), 12), 2) << c.check;  // Comm Fail, each time
  }
}

}  // namespace
}  // namespace link_test
