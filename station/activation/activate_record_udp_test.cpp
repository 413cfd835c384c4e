// ActivateRecord over a real UDP channel to simulated RTUs on loopback.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <string>

#include "platform/ini.h"
#include "station/activation/activate_record.h"
#include "station/activation/activation_test_station.h"
#include "station/activation/scheduled_alarms.h"
#include "station/link/polling.h"
#include "station/link/receive_rings.h"
#include "station/link/route_watcher.h"
#include "station/link/udp_channel.h"
#include "tests/support/rtu_simulator.h"

namespace activation_test {
namespace {

using testing_support::Eventually;
using testing_support::RtuSimulator;
using testing_support::SimFrame;

// Each test starts with three simulated RTUs and one shared endpoint, whose loopback address and
// port become broadcast_ip1, and with a UDP channel opened to them. Tests then call Activate and
// drive the station through RunUntil until the simulator has recorded the frames they expect.
class ActivationOverUdp : public ActivationStation {
 protected:
  static constexpr uint32_t kSimulated = 3;

  void SetUp() override {
    ActivationStation::SetUp();
    sim_ = MakeUdpSimulator();
    const uint16_t shared = sim_->AddSharedEndpoint();
    // The port comes back from the simulator, so the setting can only be written once the endpoint
    // exists.
    SetIni("system", "broadcast_ip1", ("127.0.0.1:" + std::to_string(shared)).c_str());
    for (uint32_t n = 1; n <= kSimulated; ++n) AddSimulatedRtu(*sim_, n);
    OpenUdpChannelTo(*sim_);
  }
  // Undoes SetUp in reverse: the channel is reinitialised with 0 while the simulator still exists,
  // then the simulator goes, then the base station.
  void TearDown() override {
    InitUdpChannel(0);
    sim_.reset();
    ActivationStation::TearDown();
  }
  bool RunUntil(const std::function<bool()>& pred) { return RunUntilAnswered(pred); }

  std::unique_ptr<RtuSimulator> sim_;
};

TEST_F(ActivationOverUdp, AnAllCallReachesTheChannelsBroadcastAddress) {
  ASSERT_EQ(Activate(Record(1, kDestinationAllCall, 0)), 2u);
  ASSERT_TRUE(RunUntil([&] { return sim_->CountFrames([](const SimFrame& f) { return f.destination == 300; }) > 0; }));
  const auto frames = sim_->Frames();
  // ASSERT rather than EXPECT, because going on would index frames[0] of an empty list.
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(frames[0].Valid());
  EXPECT_EQ(frames[0].rtu, 0u);  // the shared endpoint answers for every unit
  EXPECT_EQ(frames[0].kind(), 16);
  EXPECT_EQ(frames[0].info[1], 0);  // function 1 on the wire
}

TEST_F(ActivationOverUdp, AnAllCallReachesEveryRtuAndEachAnswersTheFollowUpPoll) {
  // Without a broadcast address the all-call goes to each RTU in turn.
  SetIni("system", "broadcast_ip1", "");
  RtuCount = kSimulated;
  // The housekeeping second's part: the follow-up poll's countdown.
  SetTimer(mainWindow_, 3, 1000, [](HWND, UINT, UINT_PTR, DWORD) { CountDownFollowUpPolls(); });
  ActivationRecord rec = Record(1, kDestinationAllCall, 0);
  rec.flags |= kActivationAutoPoll;
  ASSERT_EQ(Activate(rec), 2u);
  const auto allCallAt = [&](uint32_t n) {
    return sim_->CountFrames([n](const SimFrame& f) {
      return f.Valid() && f.rtu == n && f.destination == 300 && f.kind() == 16;
    });
  };
  // Waits for at least one valid all-call frame at each RTU; whether any got a second one is
  // checked at the end, by exact count.
  ASSERT_TRUE(RunUntil([&] {
    for (uint32_t n = 1; n <= kSimulated; ++n) {
      if (allCallAt(n) == 0) return false;
    }
    return true;
  }));
  // A group frame wants no acknowledgement; the follow-up poll 20 s after the
  // last frame asks every RTU, and each answers it.
  ASSERT_TRUE(RunUntil([&] {
    for (uint32_t n = 1; n <= kSimulated; ++n) {
      if (sim_->Sent(n) == 0) return false;
    }
    // An empty queue is required as well as a reply from each RTU, so the counts below are taken
    // with nothing left queued.
    return Count() == 0;
  }));
  for (uint32_t n = 1; n <= kSimulated; ++n) {
    EXPECT_EQ(allCallAt(n), 1u) << n;
    EXPECT_EQ(sim_->Sent(n), 1u) << n;
  }
}

TEST_F(ActivationOverUdp, EachActivatedRtuAcknowledgesAndTheQueueEmptiesWithoutRetries) {
  ActivationRecord rec = Record(1, kDestinationRtu, 1);
  // One record carries all three destinations: Record supplies RTU 1 and the loop appends 2 and 3.
  for (uint32_t n = 2; n <= kSimulated; ++n) AddDestination(rec, kDestinationRtu, n);
  ASSERT_EQ(Activate(rec), 2u);
  ASSERT_TRUE(RunUntil([&] { return Count() == 0; }));
  // With the queue empty, a retry would show here as a second frame or a second reply for that
  // unit.
  for (uint32_t n = 1; n <= kSimulated; ++n) {
    EXPECT_EQ(sim_->Sent(n), 1u) << n;  // its acknowledgement
    EXPECT_EQ(sim_->CountFrames([n](const SimFrame& f) { return f.destination == n && f.kind() == 16; }), 1u) << n;
  }
}

// Timer 9 runs a hot-key alarm and a template alarm with nobody at the console.
TEST_F(ActivationOverUdp, ScheduledAlarmsReachTheirRtusWithoutAQuestion) {
  ActivationRecord key = Record(1, kDestinationRtu, 1, u"Noon");
  for (uint32_t n = 2; n <= kSimulated; ++n) AddDestination(key, kDestinationRtu, n);
  // Index 6 is hot key 7: the alarm below names it as kAlarmHotKeyBase + 7, and the log line
  // carries -7.
  HotKeyTable[6] = key;
  // Function 2 here against function 1 in the hot key tells the two alarms apart on the wire,
  // where info[1] is 1 and 0 respectively.
  ActivationRecord tmpl = Record(2, kDestinationRtu, 1, u"Fire");
  for (uint32_t n = 2; n <= kSimulated; ++n) AddDestination(tmpl, kDestinationRtu, n);
  std::strcpy(tmpl.marker, kTemplateMarker);
  tmpl.number = 1;
  ASSERT_TRUE(AppendTemplate(tmpl));
  platform::CreateEmptyFileIfMissing(data_.File("alarmlog.dat"));
  std::memset(&AlarmTable, 0, sizeof AlarmTable);
  std::memset(AlarmFiredToday, 0, sizeof AlarmFiredToday);
  for (uint32_t s = 0; s < 2; ++s) {
    AlarmTable.alarms[s].recurrence = 1;
    AlarmTable.alarms[s].enabled = 1;
    AlarmTable.alarms[s].time = {2026, 3, 0, 16, 10, 0, 0, 0};
  }
  AlarmTable.alarms[0].recurringAction = kAlarmHotKeyBase + 7;
  // The base with nothing added selects the first template, the one appended above.
  AlarmTable.alarms[1].recurringAction = kAlarmTemplateBase;
  // Two seconds before both alarms are due at 10:00:00, so they fall due while RunUntil is
  // running.
  clock_.SetLocal(2026, 3, 16, 9, 59, 58);
  SaveSettings();
  ForgetCalls();
  SetTimer(mainWindow_, 9, 25, AlarmTimerProc);
  const auto activated = [&](uint32_t n, uint8_t wire) {
    return sim_->CountFrames([&](const SimFrame& f) { return f.destination == n && f.kind() == 16 && f.info[1] == wire; });
  };
  // Ends once every RTU has the hot-key frame and has sent something back, and RTU 1 has the
  // template frame. The template frames for RTUs 2 and 3 are left to the wait for an empty queue.
  ASSERT_TRUE(RunUntil([&] {
    for (uint32_t n = 1; n <= kSimulated; ++n) {
      if (activated(n, 0) == 0 || sim_->Sent(n) == 0) return false;
    }
    return activated(1, 1) > 0;
  }));
  ASSERT_TRUE(RunUntil([&] { return Count() == 0; }));
  // Stopped before the counts are taken, so no later tick can add frames to them.
  KillTimer(mainWindow_, 9);
  for (uint32_t n = 1; n <= kSimulated; ++n) EXPECT_EQ(activated(n, 0), 1u) << n;
  for (uint32_t n = 1; n <= kSimulated; ++n) EXPECT_EQ(activated(n, 1), 1u) << n;  // template 1 over templates.dat
  EXPECT_TRUE(ui_.Questions().empty());
  std::string log;
  platform::ReadWholeFile(data_.File("alarmlog.dat"), log);
  // The log is searched as UTF-16, so its bytes are viewed as char16_t units, half as many as
  // there are bytes.
  const std::u16string line = std::u16string(u_strings[677]) + u"-7: Noon";
  EXPECT_NE(std::u16string_view(reinterpret_cast<const char16_t*>(log.data()), log.size() / 2).find(line),
            std::u16string_view::npos);
  // The table is global, so it is cleared again to keep these alarms out of later tests.
  std::memset(&AlarmTable, 0, sizeof AlarmTable);
}

}  // namespace
}  // namespace activation_test
