#include "station/link/outgoing_queue.h"

#include <gtest/gtest.h>

#include "station/link/link_test_station.h"

namespace link_test {
namespace {

class SequencerTest : public LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    StartTimers();
  }
  static uint32_t Ticks(uint64_t ms) { return static_cast<uint32_t>(ms / 25); }
};

TEST_F(SequencerTest, PollIsRetriedAfterTheRetryDelayThenFailsTheRtu) {
  ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
  Run(25);
  ASSERT_EQ(SentTicks().size(), 1u);
  EXPECT_EQ(Entry(0).state, QueueEntryState::kAwaitingReply);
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
  EXPECT_EQ(RtuMapState[4].commFail, 1u);
  EXPECT_EQ(RtuMapState[4].colourClass, kMapViolet);
  EXPECT_EQ(StatusTexts(1).back(), u"Fail");
  EXPECT_EQ(Calls("SendXmlConsoleFail").size(), 1u);
}

TEST_F(SequencerTest, OneOrZeroTriesSendOnce) {
  for (const char* tries : {"1", "0"}) {
    ResetLinkState();
    statusTexts_.clear();
    std::memcpy(base_->sendTriesText, tries, 2);
    ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
    Run(20000);
    EXPECT_EQ(SentTicks().size(), 1u) << tries;
    EXPECT_EQ(Count(), 0u);
    EXPECT_EQ(Record(5).commState, 1);
  }
}

TEST_F(SequencerTest, SecondRouteIsTriedBeforeTheRtuFails) {
  std::memcpy(base_->sendTriesText, "1", 2);
  EditRecord(5, [](RtuRecord& r) { std::strcpy(r.relayRoute2[0], "009"); });
  ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
  Run(25);
  EXPECT_EQ(Entry(0).route, 1);
  Run(6000);  // route 1 failed: rebuilt through route 2, not marked
  EXPECT_EQ(Record(5).commState, 0);
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(Entry(0).route, 2);
  EXPECT_EQ(Entry(0).infoOffset, 26u);  // the relay 009
  EXPECT_EQ(SentTicks().size(), 2u);    // sent again on the next tick
  EXPECT_EQ(Entry(0).kind, 12);
  Run(6000);
  EXPECT_EQ(Record(5).commState, 1);
  EXPECT_EQ(Count(), 0u);
}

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

TEST_F(SequencerTest, LastGroupCopyAndOneWayFramesPause) {
  ASSERT_EQ(SendActivation(5, 303, 0, 0), 1);
  Run(25);
  EXPECT_EQ(Entry(0).state, QueueEntryState::kDone);  // a broadcast expects no reply
  EXPECT_EQ(SendPauseTicks.load(), 20);
  Run(1000);
  const uint8_t pa[] = {4};
  ASSERT_EQ(SendRtuData(7, pa, 1, 0, nullptr), 1);
  Run(25);
  EXPECT_EQ(Entry(0).state, QueueEntryState::kDone);
  EXPECT_EQ(SendPauseTicks.load(), 40);
  Run(1000);
  ASSERT_EQ(SendActivation(5, 7, 0, 1), 1);
  Run(25);
  EXPECT_EQ(Entry(0).state, QueueEntryState::kDone);
  EXPECT_EQ(SendPauseTicks.load(), 40);
}

TEST_F(SequencerTest, SatelliteChannelStandsStillAfterABroadcast) {
  SetChannel(1, kChannelSkyWave);
  ASSERT_EQ(SendActivation(5, 303, 0, 0), 1);
  Run(25);
  EXPECT_EQ(GapTicks, 20);
  EXPECT_EQ(SendPauseTicks.load(), 0);
  Run(1000);
  ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
  Run(25);
  EXPECT_EQ(GapTicks, 0);
}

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
    const uint16_t crc = Crc16(Entry(0).frame + 3, Entry(0).frameLength - 8);
    EXPECT_EQ(Entry(0).frame[Entry(0).frameLength - 5], crc >> 8);
    ASSERT_EQ(Count(), 2u);
    Run(2000);
    ASSERT_GE(Count(), 1u);
    EXPECT_EQ(Entry(0).kind, 12);
    EXPECT_EQ(Info(0)[1], 0x02) << c.interval;  // polls are always restamped
  }
}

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
  EXPECT_EQ(info[26], 0x17);
  EXPECT_EQ(info[27], 0x26);
  EXPECT_EQ((Entry(0).frameLength - 6) % 16, 0u);
}

TEST_F(SequencerTest, PurgeKeepsActivationsInOrderAndStandsStill) {
  ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
  Run(25);
  ASSERT_EQ(Entry(0).state, QueueEntryState::kAwaitingReply);
  ASSERT_EQ(SendActivation(6, 8, 0, 0), 1);
  ASSERT_EQ(SendClearCounters(9), 1);
  ASSERT_EQ(SendActivation(7, 9, 0, 0), 1);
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
  Run(100 * 25);
  EXPECT_EQ(SentTicks().size(), before);
  Run(25);
  EXPECT_EQ(SentTicks().size(), before + 1);
}

TEST_F(SequencerTest, TransmissionResetsARunningFollowUpCountdown) {
  StandingPollRequest.followUpSeconds = 60;
  ASSERT_EQ(SendActivation(5, 7, 0, 0), 1);
  Run(25);
  EXPECT_EQ(StandingPollRequest.followUpSeconds, 20);
  EXPECT_EQ(TransmitSettleTicks, 10u);
}

TEST_F(SequencerTest, FailedProgrammingRemovesOnlyThatRtusEntries) {
  std::memcpy(base_->sendTriesText, "1", 2);
  const uint8_t block[] = {'x', 'y'};
  ASSERT_EQ(SendRtuText(block, 65535, 2, 4), 1);  // RTU 5
  ASSERT_EQ(SendRtuText(block, 65535, 2, 4), 1);
  ASSERT_EQ(SendActivation(5, 303, 0, 0), 1);
  ASSERT_EQ(SendActivation(5, 6, 0, 0), 1);
  Run(25);
  Run(16000);  // programming: time-out + 10 s
  ASSERT_GE(Count(), 1u);
  for (uint32_t i = 0; i < Count(); ++i) EXPECT_NE(Entry(i).kind, 1) << i;
  EXPECT_EQ(Record(5).commState, 1);
  Run(20000);
  EXPECT_EQ(SentTicks().size(), 3u);  // one programming frame, both activations
}

TEST_F(SequencerTest, UnknownDestinationFailsSilently) {
  std::memcpy(base_->sendTriesText, "1", 2);
  EditRecord(9, [](RtuRecord& r) { std::strcpy(r.unitType, "BASE-977"); });
  ASSERT_EQ(PollRtu(9, nullptr, 0), 1);
  Run(25);
  EditRecord(9, [](RtuRecord& r) { std::strcpy(r.unitType, "KTW-5000"); });  // the base unit's record is gone
  Run(7000);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(Record(9).commState, 0);
}

TEST_F(SequencerTest, AckQueueHeadMovesTheRestUp) {
  ASSERT_EQ(SendActivation(5, 5, 0, 0), 1);
  ASSERT_EQ(SendActivation(6, 6, 0, 0), 1);
  AckQueueHead('N');
  EXPECT_EQ(Count(), 2u);
  AckQueueHead('Y');
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(Entry(0).rtuNumber, 6u);
  EXPECT_EQ(Entry(1).frameLength, 0u);
  AckQueueHead('Y');
  AckQueueHead('Y');
  EXPECT_EQ(Count(), 0u);
}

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

TEST_F(SequencerTest, ClientStationAsksItsServerInstead) {
  IsClientStation = 1;
  ClearOutgoingQueue();
  PurgeNonActivationFrames();
  const auto requests = TakeLinkCommandRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].command, 20);
  EXPECT_EQ(requests[1].command, 20);
  IsClientStation = 0;
}

TEST_F(SequencerTest, CommFailOfAnOutOfServiceRtuOnlyRefreshesIt) {
  char16_t mode[] = u"1";
  AccessRtuConfigIni(1, 5, u"CommunicationMode", mode, sizeof mode);
  MarkRtuCommFail(5, 1);
  EXPECT_EQ(Record(5).commState, 0);
  EXPECT_EQ(Calls("PublishRtuStatus(5)").size(), 1u);
  MarkRtuCommFail(0, 1);
  MarkRtuCommFail(kRtus + 1, 1);  // outside 1..RtuCount: nothing
}

}  // namespace
}  // namespace link_test
