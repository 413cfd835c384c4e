#include <gtest/gtest.h>

#include "station/network/ip_link.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "station/activation/activation_repeats.h"
#include "station/activation/activation_test_station.h"
#include "station/core/base_record.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/link/link_frame.h"
#include "station/link/polling.h"
#include "station/network/remote_requests.h"

namespace {

// The kinds (information byte 0) of the frames the actions queue.
constexpr uint8_t kClearCounters = 10;
constexpr uint8_t kGeneralParameters = 11;
constexpr uint8_t kPoll = 12;
constexpr uint8_t kPollMap = 13;
constexpr uint8_t kActivation = 16;

// A server station with base.dat and alarmlog.dat, the shared request
// records empty and the shell's settings hooks recorded.
class RemoteRequests : public activation_test::ActivationStation {
 protected:
  // The base class goes first, since base_ and data_ are used right after it. The limit of 16 RTUs
  // is what makes index 16 and destination 300 out of range in the table of actions. ForgetCalls
  // comes last, so that calls made by the set-up are not counted as a test's own.
  void SetUp() override {
    ActivationStation::SetUp();
    std::strcpy(base_->maxRtuNumberText, "16");
    SaveSettings();
    platform::CreateEmptyFileIfMissing(data_.File("alarmlog.dat"));
    std::memset(&SharedPollRequest, 0, sizeof SharedPollRequest);
    std::memset(&SharedActivationRequest, 0, sizeof SharedActivationRequest);
    std::memset(&SharedDataRequest, 0, sizeof SharedDataRequest);
    std::memset(DailyPollFired, 0, sizeof DailyPollFired);
    hookCalls_.clear();
    SetSettingsUpdateHooks(&kHooks);
    ForgetCalls();
  }
  void TearDown() override {
    // The hook table is static and would stay valid, but left registered it would go on recording
    // for tests outside this fixture.
    SetSettingsUpdateHooks(nullptr);
    std::memset(DailyPollFired, 0, sizeof DailyPollFired);
    ActivationStation::TearDown();
  }

  // Clears the whole field first, so nothing of a longer earlier name stays behind the terminator.
  // The copy is unchecked: a name may have at most 49 characters.
  static void Name(char (&field)[50], const char* name) {
    std::memset(field, 0, sizeof field);
    std::strcpy(field, name);
  }
  // A settings record as a client would send it: the station's own, with edits.
  std::unique_ptr<BaseRecord> Received() { return std::make_unique<BaseRecord>(*base_); }
  // Returns the raw bytes of base.dat, to be compared with a record's image in memory. A failed
  // read marks the test as failed but lets it go on.
  std::string StoredBase() {
    std::string bytes;
    EXPECT_TRUE(platform::ReadWholeFile(data_.File("base.dat"), bytes));
    return bytes;
  }

  static inline std::vector<std::string> hookCalls_;
  // The hooks are plain function pointers, so the lambdas cannot capture anything; that is why
  // hookCalls_ is static. The first one notes a value of the record it is given, which shows that
  // the new record was passed.
  static inline const SettingsUpdateHooks kHooks{
      [](const BaseRecord& r) { hookCalls_.push_back("polling " + std::to_string(r.continuousPolling)); },
      [] { hookCalls_.push_back("windows"); }};
};

TEST_F(RemoteRequests, EachActionLogsItsSourceAndCallsItsOperation) {
  struct Case {
    const char* what;
    uint32_t action;
    // An index from 0 for programming (4 is RTU 005), but an RTU number for general parameters (5
    // is RTU 005) and for clearing counters.
    uintptr_t wParam;
    // Runs after the poll and activation records have been cleared, so it has to set each field of
    // them that its case relies on.
    std::function<void()> fill;
    std::vector<std::u16string> lines;
    std::vector<std::string> calls;  // stand-in calls of the operation
    std::vector<activation_test::Frame> frames;
  };
  // Returns a closure that holds its arguments by copy, because it runs long after this call has
  // ended. The map bits are set in both forms; useBitMap alone decides whether a kPoll or a
  // kPollMap frame is expected.
  const auto poll = [](uint32_t destination, bool map) {
    return [=] {
      SharedPollRequest.destination = destination;
      SharedPollRequest.useBitMap = map ? 1 : 0;
      SharedPollRequest.bitMap[0] = 0xC0;  // RTUs 1 and 2
      Name(SharedPollRequest.sourceName, "10.0.0.7");
    };
  };
  // Function 2 is expected as 1 in the queued frame. Programming, general parameters, clear
  // counters and cancel poll use this filler too, for the source name in their log lines.
  const auto activation = [](uint32_t kind) {
    return [=] {
      SharedActivationRequest.destination = 3;
      SharedActivationRequest.function = 2;
      SharedActivationRequest.sourceKind = kind;
      Name(SharedActivationRequest.sourceName, "10.0.0.8");
    };
  };
  // The data field is filled whole whatever the length, so the length alone separates the two
  // cases: 3 is sent, 257 leaves neither a log line nor a frame. The frame's kind is its first
  // data byte, hence 0x2A in the expected frame.
  const auto data = [](uint32_t length) {
    return [=] {
      SharedDataRequest.destination = 4;
      SharedDataRequest.length = length;
      std::memset(SharedDataRequest.data, 0x2A, sizeof SharedDataRequest.data);
      Name(SharedDataRequest.sourceName, "10.0.0.9");
    };
  };
  // Every RTU polled at once by the all-call: a channel of broadcast polling.
  const auto pollAll = [this, poll] {
    poll(0, false)();
    SetChannel(0, kChannelUdp, kChannelFlagBroadcast);
  };
  // A refused request is expected to be silent: the rows with a number out of range, too great a
  // length or an unknown action have no log line, no call and no frame.
  const std::vector<Case> cases = {
      {"poll", 6, 0, poll(5, false), {u"Client Poll Request 005 10.0.0.7"}, {}, {{kPoll, 0, 5}}},
      {"poll, bit map", 6, 0, poll(2, true), {u"Client Poll Request 002 10.0.0.7"}, {}, {{kPollMap, 0, 2}}},
      {"poll of the all-call", 6, 0, poll(300, false), {}, {}, {}},
      {"poll of RTU 0", 6, 0, poll(0, false), {}, {}, {}},
      {"activation", 7, 0, activation(kRemoteSourceClient), {u"Client 003 10.0.0.8"}, {"DriveHotkeyRelays(-1)"},
       {{kActivation, 1, 3}}},
      {"REST activation", 7, 0, activation(kRemoteSourceRestApi), {u"Rest API 003 10.0.0.8"},
       {"DriveHotkeyRelays(-1)"}, {{kActivation, 1, 3}}},
      {"program", 8, 4, activation(0), {u"Client Program RTU 005 10.0.0.8"}, {"ProgramRtu(4)"}, {}},
      {"program past the RTUs", 8, 16, activation(0), {}, {}, {}},
      {"general parameters", 9, 5, activation(0), {u"Client General Parameters 005 10.0.0.8"}, {}, {{kGeneralParameters, 0, 5}}},
      {"clear counters", 10, 6, activation(0), {u"Client Clear Counters 006 10.0.0.8"}, {}, {{kClearCounters, 0, 6}}},
      {"cancel poll", 20, 0, activation(0), {u"Client Cancel Poll 10.0.0.8"}, {}, {}},
      {"poll all", 54, 0, pollAll, {u"Client Poll All 10.0.0.7", u"Poll All started"}, {}, {{kPoll, 0, 300}}},
      {"send data", 58, 0, data(3), {u" 10.0.0.9"}, {}, {{0x2A, 0, 4}}},
      {"send data past its field", 58, 0, data(257), {}, {}, {}},
      {"unknown action", 99, 0, poll(5, false), {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetLinkState();
    // A known value other than RTU 5, which the programming case works on, so that the last check
    // of the loop can tell a restored selection from a changed one.
    SelectedRtu = 1;
    std::memset(&SharedPollRequest, 0, sizeof SharedPollRequest);
    std::memset(&SharedActivationRequest, 0, sizeof SharedActivationRequest);
    c.fill();
    // The result is dropped on purpose: it takes away the lines written so far, so the next call
    // returns those of this request alone.
    NewLogLines();
    ForgetCalls();
    // The error log keeps growing over the cases; the old length marks where this case's part
    // begins.
    const size_t errorsBefore = ErrorLog().size();
    RunRemoteRequest(c.wParam, c.action);
    EXPECT_EQ(NewLogLines(), c.lines);
    std::vector<std::string> calls;
    for (const std::string& call : Calls()) {
      if (call.rfind("DriveHotkeyRelays", 0) == 0) calls.push_back(call);
    }
    // A programming run (ProgramRtu) ends in the error log's line of its RTU:
    // the test station has no tone files, so the upload is not sent.
    const std::string errors = ErrorLog().substr(errorsBefore);
    // The log counts RTUs from 1 and the operation from 0: "RTU 005 programming" is found at index
    // 4 and noted as ProgramRtu(4).
    for (uint32_t index = 0; index < kRtus; ++index) {
      char line[40];
      std::snprintf(line, sizeof line, "RTU %03u programming", index + 1);
      if (errors.find(line) != std::string::npos) calls.push_back("ProgramRtu(" + std::to_string(index) + ")");
    }
    EXPECT_EQ(calls, c.calls);
    std::vector<activation_test::Frame> frames = Frames();
    // The function is compared for activations only; in other frames it is set to 0 to match the
    // rows.
    for (auto& f : frames) f.function = c.action == 7 ? f.function : 0;
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(SelectedRtu, 1u);  // programming restores the selection
  }
}

TEST_F(RemoteRequests, CancelPollKeepsActivationsAndActivationEndsTheRepeat) {
  // Both sends must succeed, otherwise the single entry left after the cancel would not show that
  // the poll was removed and the activation kept.
  ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
  ASSERT_EQ(SendActivation(2, 3, 0, 0), 1);
  RepeatActivation.secondsLeft = 30;
  Name(SharedActivationRequest.sourceName, "10.0.0.8");
  RunRemoteRequest(0, kRemoteActionCancelPoll);
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(Entry(0).kind, kActivation);
  SharedActivationRequest.destination = 4;
  SharedActivationRequest.function = 2;
  RunRemoteRequest(0, kRemoteActionMessageActivate);
  EXPECT_EQ(RepeatActivation.secondsLeft, 0u);
}

// The same destination 300 is dropped in the table of actions, where the station has 16 RTUs. The
// source name is empty here, so the log line ends in the blank that precedes it.
TEST_F(RemoteRequests, AllCallPollRunsOnlyWhenTheRtuCountReachesIt) {
  FillStation(300);
  SharedPollRequest.destination = 300;
  RunRemoteRequest(0, kRemoteActionPoll);
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(NewLogLines(), (std::vector<std::u16string>{u"Client Poll Request 300 "}));
}

// Indexes count from 0, so 11 is the twelfth key. It must open the dialog and queue nothing, while
// its neighbour at 12 must queue frames and open no dialog.
TEST_F(RemoteRequests, HotKeyTwelveOfPublicAddressOpensTheDialog) {
  HotKeyTable[11] = Record(':', kDestinationRtu, 3, u"PA Key");
  HotKeyTable[12] = Record(2, kDestinationRtu, 3, u"Siren Key");
  RunRemoteRequest(11, kRemoteActionHotKey);
  EXPECT_EQ(Calls("OpenPublicAddressDialog"), (std::vector<std::string>{"OpenPublicAddressDialog(PA Key)"}));
  EXPECT_EQ(Count(), 0u);
  ForgetCalls();
  SaveSettings();
  RunRemoteRequest(12, kRemoteActionHotKey);
  EXPECT_TRUE(Calls("OpenPublicAddressDialog").empty());
  EXPECT_GE(Count(), 1u);
}

TEST_F(RemoteRequests, SettingsRecordReplacesTheStationsAndReloadsIpLinksOnlyForANewKind) {
  // Kind 0 is the station's own and must leave the links alone; kind 2 is new and must restart
  // them.
  for (const uint8_t kind : {uint8_t{0}, uint8_t{2}}) {
    SCOPED_TRACE(kind);
    ForgetCalls();
    // 77 is a marker: it survives if the links are not touched and becomes 2 if they are reloaded.
    IpLinks[0].reconnectCountdown = IpLinks[1].reconnectCountdown = 77;
    hookCalls_.clear();
    Name(SharedPollRequest.sourceName, "10.0.0.7");
    auto received = Received();
    std::strcpy(received->maxRtuNumberText, "20");
    std::strcpy(received->ownStationNumberText, "905");
    received->extendedRange = 1;
    received->continuousPolling = 7;
    received->ipServerKind = kind;
    // Planted so that the comparisons below can show that both fields are emptied before the
    // record is stored and used.
    std::strcpy(received->legacyClientPasswords[0], "secret");
    std::strcpy(received->legacyClientAddresses[0], "10.0.0.7");
    RunRemoteRequest(reinterpret_cast<uintptr_t>(received.get()), kRemoteActionBaseUpdate);
    EXPECT_EQ(NewLogLines(), (std::vector<std::u16string>{u"Client Base Update 10.0.0.7"}));
    // The record in use is the one received, without the older client
    // passwords and addresses, its passed daily times marked done.
    std::memset(received->legacyClientPasswords, 0, sizeof received->legacyClientPasswords);
    std::memset(received->legacyClientAddresses, 0, sizeof received->legacyClientAddresses);
    // Taken before the done marks are copied in: base.dat is expected with the marks as received,
    // the record in memory with those the update has set.
    const std::string stored = std::string(reinterpret_cast<const char*>(received.get()), sizeof(BaseRecord));
    EXPECT_EQ(StoredBase(), stored);
    std::memcpy(received->legacyPollDoneText, ActiveSettings->legacyPollDoneText, sizeof received->legacyPollDoneText);
    EXPECT_EQ(std::memcmp(ActiveSettings, received.get(), sizeof(BaseRecord)), 0);
    EXPECT_EQ(RtuCount, 20u);
    EXPECT_EQ(GroupAddressBase, 800u);
    EXPECT_STREQ(OwnStationNumber, "905");
    EXPECT_EQ(platform::FileSize(data_.File("rtu.dat")), static_cast<int64_t>(20 * kRtuRecordSize));
    EXPECT_EQ(hookCalls_, (std::vector<std::string>{"polling 7", "windows"}));
    // A new server kind reloads the IP client library: both links reconnect.
    EXPECT_EQ(IpLinks[0].reconnectCountdown, kind == 0 ? 77u : 2u);
    EXPECT_EQ(IpLinks[1].reconnectCountdown, kind == 0 ? 77u : 2u);
  }
}

// With base.dat gone the store is expected to fail and not to create the file anew. The update is
// all or nothing, so the record in use, the RTU count, the log, the hooks and the links must stay
// as they were.
TEST_F(RemoteRequests, SettingsRecordThatCannotBeStoredChangesNothing) {
  ASSERT_TRUE(platform::DeleteFile(data_.File("base.dat")));
  auto received = Received();
  std::strcpy(received->maxRtuNumberText, "20");
  received->ipServerKind = 2;
  IpLinks[0].reconnectCountdown = 77;
  RunRemoteRequest(reinterpret_cast<uintptr_t>(received.get()), kRemoteActionBaseUpdate);
  EXPECT_STREQ(ActiveSettings->maxRtuNumberText, "16");
  EXPECT_EQ(ActiveSettings->ipServerKind, 0);
  EXPECT_EQ(RtuCount, 16u);
  EXPECT_TRUE(NewLogLines().empty());
  EXPECT_TRUE(hookCalls_.empty());
  EXPECT_EQ(IpLinks[0].reconnectCountdown, 77u);
  EXPECT_FALSE(platform::FileExists(data_.File("base.dat")));
}

TEST_F(RemoteRequests, DailyPollTimeAlreadyPassedTodayIsMarkedDone) {
  // At 12:30:10, 08:00 has passed and gets the current time 12:30 as its mark, not its own. 13:15
  // is still ahead, and 12:30 is the running minute, which does not count as passed, so both stay
  // unmarked.
  clock_.SetLocal(2026, 3, 15, 12, 30, 10);
  auto received = Received();
  std::strcpy(received->legacyPollTimeText[0], "08:00");
  std::strcpy(received->legacyPollTimeText[1], "13:15");
  std::strcpy(received->legacyPollTimeText[2], "12:30");
  // 12:29:50 is only 20 seconds ago; it must be noted as fired, while 13:15 must not.
  received->autoPollTimes[0] = {SYSTEMTIME{0, 0, 0, 0, 12, 29, 50, 0}, 1};  // within its firing window
  received->autoPollTimes[1] = {SYSTEMTIME{0, 0, 0, 0, 13, 15, 0, 0}, 1};
  RunRemoteRequest(reinterpret_cast<uintptr_t>(received.get()), kRemoteActionBaseUpdate);
  EXPECT_STREQ(ActiveSettings->legacyPollDoneText[0], "12:30");
  EXPECT_STREQ(ActiveSettings->legacyPollDoneText[1], "");
  EXPECT_STREQ(ActiveSettings->legacyPollDoneText[2], "");
  EXPECT_EQ(DailyPollFired[0], 1u);
  EXPECT_EQ(DailyPollFired[1], 0u);
}

}  // namespace
