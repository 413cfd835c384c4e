/*
 * Drives polls, broadcast cycles and pending marks through the LinkStation fixture and reads the
 * outcome from the outgoing queue, the RTU records and the recorded calls. Run moves the station
 * on by milliseconds where timers matter; other tests call the countdown or evaluation directly,
 * or backdate PollCycleStart. StandingPollRequest is shared state that PollRtus clears, so a test
 * fills it anew before each run that needs more than mode 0. As destinations, 300 means all RTUs
 * and 302 or 304 means zone 2 or 4.
 */
#include "station/link/polling.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "station/link/link_test_station.h"
#include "station/link/rtu_commands.h"
#include "tests/support/link_command_recorder.h"

namespace link_test {
namespace {

// Gives the countdowns the signature of a timer callback, so that a test can run them once a
// second.
void HousekeepingSecond(HWND, UINT, UINT_PTR, DWORD) { CountDownFollowUpPolls(); }

class PollingTest : public LinkStation {
 protected:
  // Destinations of the queued polls (kind 12), in queue order.
  std::vector<uint32_t> QueuedPolls() {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < Count(); ++i) {
      if (Entry(i).kind == 12) out.push_back(Entry(i).destination);
    }
    return out;
  }
  // Replaces rtu.dat with records 1 to count, back to back. RtuCount stays as it was; a test sets
  // it itself, even beyond the end of the file.
  void WriteRtus(uint32_t count) {
    std::string rtus;
    for (uint32_t n = 1; n <= count; ++n) {
      RtuRecord rec = FreshRecord(n);
      rtus.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    }
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("rtu.dat"), rtus));
  }
};

TEST_F(PollingTest, FollowUpPollComesTwentySecondsAfterTheLastFrame) {
  SetChannel(0, kChannelTetra1);  // sequential polling
  StartTimers();
  SetTimer(mainWindow_, 5, 1000, HousekeepingSecond);
  ASSERT_EQ(SendActivation(5, 303, 1, 0), 1);
  StandingPollRequest.mode = 1;
  StandingPollRequest.numbers[0] = 2;
  StandingPollRequest.numbers[1] = 3;
  // Each transmission sets the countdown back to followUpHold, so 60 does not last. Without that,
  // ten seconds would leave about 50 instead of the 18 expected below.
  StandingPollRequest.followUpSeconds = 60;
  Run(10000);
  ASSERT_EQ(SentTicks().size(), 3u);  // the last copy went out at about 8.8 s
  EXPECT_EQ(StandingPollRequest.followUpSeconds, 18);  // 20 at 8.8 s, then the seconds 9 and 10
  // Seconds 11 to 27 take the countdown from 18 to 1, so nothing is queued yet. Second 28 falls in
  // the next run, takes it to 0 and runs the poll.
  Run(17500);
  EXPECT_TRUE(QueuedPolls().empty());
  Run(1500);
  EXPECT_EQ(QueuedPolls(), (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(StandingPollRequest.followUpSeconds, 0);
  EXPECT_EQ(StandingPollRequest.numbers[0], 0u);
}

TEST_F(PollingTest, BroadcastCycleReportsSilentRtusAndPollsThemAgain) {
  SetChannel(0, kChannelSkyWave, kChannelFlagBroadcast);
  base_->broadcastRetryDelay = 30;
  // RepollCount is 1 after the first poll, and 1 < 2 allows one re-poll. With 1 here the silent
  // RTUs would not be polled again.
  base_->broadcastTries = 2;
  base_->dynamicZoning = 1;
  StartTimers(true);
  PollRtus(&StandingPollRequest);  // mode 0: Poll All
  ASSERT_EQ(QueuedPolls(), (std::vector<uint32_t>{300}));
  EXPECT_NE(PollCycleStart, 0);
  Run(1000);
  for (uint32_t n = 1; n <= kRtus; ++n) {
    if (n != 3 && n != 7) Receive(0, RtuFrame(n, 901, {13, static_cast<uint8_t>(n)}));
  }
  // Together with the first second this makes 30 s, the delay itself and not yet past it, so the
  // cycle is still open and RTU 3 is not reported.
  Run(29000);
  EXPECT_EQ(PollCycleStart != 0, true);
  EXPECT_EQ(Record(3).commState, 0);
  Run(1100);  // 31 s: the evaluation runs, one RTU per tick
  EXPECT_EQ(Record(5).commState, 0);
  size_t fails = 0;
  for (const auto& t : StatusTexts(1)) fails += t == u"Fail";
  EXPECT_EQ(fails, 1u);
  // The re-poll for RTUs 3 and 7 (kind 13 with their map) is queued or sent.
  bool found = false;
  for (const auto& line : SentLines()) found = found || line == u"Poll Request DZ Sent";
  for (uint32_t i = 0; i < Count(); ++i) found = found || Entry(i).kind == 13;
  EXPECT_TRUE(found);
  // The silent RTUs stay at 1 because the re-poll still waits for their answers; RTU 5 has replied
  // and is back at 0.
  EXPECT_EQ(PollReplyState[3], 1);
  EXPECT_EQ(PollReplyState[7], 1);
  EXPECT_EQ(PollReplyState[5], 0);
}

TEST_F(PollingTest, AbandonedEvaluationLeavesNoFailureForTheNextCycle) {
  SetChannel(0, kChannelSkyWave, kChannelFlagBroadcast);
  base_->broadcastRetryDelay = 30;
  const auto fails = [&] {
    size_t n = 0;
    for (const auto& t : StatusTexts(1)) n += t == u"Fail";
    return n;
  };
  // Backdating the start by 31 s puts the cycle past its 30 s delay without running the clock.
  PollCycleStart = UnixTimeNow() - 31;
  PollReplyState[3] = 1;  // RTU 3 stayed silent
  CheckPollCycle();       // RTU 3 is reported; the evaluation goes on
  ClearOutgoingQueue();   // an activation ends the cycle at once
  const size_t before = fails();
  ForgetCalls();
  PollCycleStart = UnixTimeNow() - 31;  // the next cycle: every RTU answered
  // With 16 RTUs this makes 18 calls, enough for an evaluation that takes one RTU per call. A
  // failure kept from the abandoned pass would show as another "Fail" or as a queued re-poll.
  for (uint32_t i = 0; i <= kRtus + 1; ++i) CheckPollCycle();
  EXPECT_EQ(fails(), before);
  EXPECT_EQ(Count(), 0u);
}

TEST_F(PollingTest, PendingCollectionIsWholeWhileTheLinkThreadMarksToo) {
  // A client station's command on the control-station link thread marks all
  // RTUs pending (under CommandLock) while the UI thread's poll empties and
  // publishes the collection: each published block is whole.
  std::atomic<bool> done{false};
  std::thread linkThread([&] {
    for (int i = 0; i < 300; ++i) {
      platform::CriticalSectionLock lock(CommandLock);
      MarkRtusPending(300, 0, nullptr);
    }
    done = true;
  });
  while (!done.load()) {
    MarkRtusPending(0, 1, nullptr);
    MarkRtusPending(0, 3, nullptr);
  }
  linkThread.join();
  size_t torn = 0;
  for (const std::string& call : Calls("PublishResetRtus")) {
    // 0 is a publish straight after the emptying, 16 a complete mark of all RTUs. Any count
    // between them means that a block was published half filled.
    torn += call != "PublishResetRtus(0)" && call != "PublishResetRtus(16)";
  }
  EXPECT_EQ(torn, 0u);
}

TEST_F(PollingTest, BaseAndRepeaterPollOnlyTheirUnits) {
  SetChannel(0, kChannelTetra1);
  EditRecord(4, [](RtuRecord& r) { std::strcpy(r.unitType, "BASE-905"); });
  EditRecord(6, [](RtuRecord& r) { std::strcpy(r.unitType, "KTW Repeater"); });
  // Mode 2 picks the units by their unitType text, so only the two records edited above are polled
  // and published.
  StandingPollRequest.mode = 2;
  PollRtus(&StandingPollRequest);
  EXPECT_EQ(QueuedPolls(), (std::vector<uint32_t>{4, 6}));
  EXPECT_EQ(Calls("SelectRtuListRow").size(), 0u);  // the list is closed
  EXPECT_EQ(Calls("PublishResetRtus").back(), "PublishResetRtus(2)");
}

TEST_F(PollingTest, SequentialWalkSkipsRtusWithoutASequentialChannel) {
  SetChannel(0, kChannelTetra1);
  SetChannel(1, kChannelTetra2, kChannelFlagBroadcast);
  EditRecord(5, [](RtuRecord& r) { r.channelMask = 0x0D; });  // channels 0, 2, 3 off; 1 broadcasts
  EditRecord(6, [](RtuRecord& r) { r.channelMask = 0x01; });  // channels 2 and 3 count, whatever their mode
  PollRtus(&StandingPollRequest);
  const std::vector<uint32_t> polls = QueuedPolls();
  ASSERT_FALSE(polls.empty());
  EXPECT_EQ(polls[0], 300u);  // the broadcast poll
  // The set drops repeated polls, so the checks tell which RTUs were walked, not how often. RTU 5
  // has only the broadcasting channel 1 left, which leaves 15 of 16.
  const std::set<uint32_t> walked(polls.begin() + 1, polls.end());
  EXPECT_EQ(walked.count(5), 0u);
  EXPECT_EQ(walked.count(6), 1u);
  EXPECT_EQ(walked.size(), kRtus - 1);
}

TEST_F(PollingTest, PendingMarksPublishTheirRtus) {
  MarkRtusPending(300, 0, nullptr);
  EXPECT_EQ(Calls("PublishResetRtus").back(), "PublishResetRtus(16)");
  SetZone(2, {3, 4, kRtus + 5, 6});  // a member beyond RtuCount is skipped
  MarkRtusPending(302, 0, nullptr);
  EXPECT_EQ(Calls("PublishResetRtus").back(), "PublishResetRtus(3)");
  MarkRtusPending(0, 1, nullptr);
  // Mode 2 only collects; the two marks go out as one block when mode 3 publishes, hence the count
  // 2.
  MarkRtusPending(8, 2, nullptr);
  MarkRtusPending(9, 2, nullptr);
  MarkRtusPending(0, 3, nullptr);
  EXPECT_EQ(Calls("PublishResetRtus").back(), "PublishResetRtus(2)");
}

TEST_F(PollingTest, PendingPassClearsEachDestinationOnce) {
  WriteRtus(200);
  RtuCount = 202;  // the last two are not in rtu.dat
  for (uint32_t n : {3u, 70u, 150u, 199u}) {
    EditRecord(n, [](RtuRecord& r) {
      r.commState = 1;
      r.mapCode = 3;
    });
  }
  // RtuMapState counts from 0, so index 69 is RTU 70, a member of the zone below.
  RtuMapState[69].colourClass = kMapRed;
  RtuMapState[69].callRequest = 1;  // survives the reset
  SetZone(4, {150, 3, 201, 70, 199, 3});  // slot order, across blocks, one beyond the file, one twice
  MarkRtusPending(304, 0, nullptr);
  // Of the six slots 201 drops out for want of a record, as it does from the map below (4 of 5),
  // and RTU 3 counts for both its slots: 5.
  EXPECT_EQ(Calls("PublishResetRtus").back(), "PublishResetRtus(5)");
  for (uint32_t n : {3u, 70u, 150u, 199u}) {
    EXPECT_EQ(Record(n).commState, 0) << n;
    EXPECT_EQ(Record(n).mapCode, 0u) << n;
  }
  EXPECT_EQ(RtuMapState[69].colourClass, 0);
  EXPECT_EQ(RtuMapState[69].callRequest, 1u);
  RtuBitMap map{};
  for (uint32_t n : {1u, 64u, 65u, 200u, 201u}) RtuBitMapSet(map, n);
  MarkRtusPending(999, 0, &map);
  EXPECT_EQ(Calls("PublishResetRtus").back(), "PublishResetRtus(4)");
  MarkRtusPending(300, 0, nullptr);
  EXPECT_EQ(Calls("PublishResetRtus").back(), "PublishResetRtus(200)");
}

TEST_F(PollingTest, ExtendedRangeRtusArePolledLikeAnyOther) {
  WriteRtus(320);
  RtuCount = 320;
  // Moves the group addresses above the RTU numbers in use, so that 305 is an RTU here and not a
  // zone.
  GroupAddressBase = 800;
  SetChannel(0, kChannelTetra1);
  PollRtus(&StandingPollRequest);
  const std::vector<uint32_t> polls = QueuedPolls();
  EXPECT_EQ(polls.size(), 320u);
  EXPECT_NE(std::find(polls.begin(), polls.end(), 305u), polls.end());
}

TEST_F(PollingTest, UnreadableRecordEndsTheWalk) {
  SetChannel(0, kChannelTetra1);
  // RTU 17 is the first without a record: the 16 polls before it stay queued and the failed read
  // is logged.
  RtuCount = kRtus + 4;  // rtu.dat is shorter
  PollRtus(&StandingPollRequest);
  EXPECT_EQ(QueuedPolls().size(), kRtus);
  EXPECT_NE(ErrorLog().find("read_rtu error"), std::string::npos);
}

TEST_F(PollingTest, ClientStationAsksItsServerToPollAll) {
  IsClientStation = 1;
  // Drains requests left from before, so that the count below covers these two polls alone.
  TakeLinkCommandRequests();
  PollRtus(&StandingPollRequest);
  // Set only now because the first PollRtus cleared the request. With the flag the client leaves
  // the poll to its server, so the second call adds no request.
  StandingPollRequest.serverPolls = 1;
  PollRtus(&StandingPollRequest);
  const auto requests = TakeLinkCommandRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, 54);
  IsClientStation = 0;
}

TEST_F(PollingTest, QuietTestIsFollowedByAPollOfAll) {
  SetChannel(0, kChannelTetra1);
  // The first countdown leaves 1 and polls nothing; the second reaches 0 and polls all 16 RTUs.
  QuietTestFollowUp = 2;
  CountDownFollowUpPolls();
  EXPECT_TRUE(QueuedPolls().empty());
  CountDownFollowUpPolls();
  EXPECT_EQ(QueuedPolls().size(), kRtus);
}

}  // namespace
}  // namespace link_test
