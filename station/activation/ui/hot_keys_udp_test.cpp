// A hot key pressed in the offscreen window, over a real UDP channel to
// simulated RTUs on loopback.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QListWidget>
#include <QPushButton>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/activation/activation_test_station.h"
#include "station/activation/ui/hot_keys_window.h"
#include "station/core/system_log_record.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/link/polling.h"
#include "station/link/receive_rings.h"
#include "station/link/route_watcher.h"
#include "station/link/udp_channel.h"
#include "tests/support/rtu_simulator.h"

namespace activation_test {
namespace {

using testing_support::Eventually;
using testing_support::RtuSimulator;
using testing_support::ScriptedUi;
using testing_support::SimFrame;

// Joins the station's UDP channel to three simulated RTUs. The simulator answers in real time
// while the station's timers are stepped by hand, so RunUntil has to keep the two in pace. Each
// RTU record gets the address of its simulated counterpart, and the simulator learns the station's
// port once the channel is open.
class HotKeyOverUdp : public ActivationStation {
 protected:
  static constexpr uint32_t kSimulated = 3;

  void SetUp() override {
    EnsureQtApplication();
    ActivationStation::SetUp();
    // Starts the log empty, so LoggedTexts sees only what this test writes.
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
    testing_support::SimLinkSettings link;
    link.keyText = link_test::TestKeyText();
    link.securityCode = 0x1234;
    sim_ = std::make_unique<RtuSimulator>(RtuSimulator::Transport::kUdp, link);
    SetIni(kIpChannelSection, kRadioAdapterKey, "ossary-no-such-adapter");  // no route changes
    for (uint32_t n = 1; n <= kSimulated; ++n) {
      sim_->AddRtu(n);
      const std::string address = sim_->Address(n);
      EditRecord(n, [&](RtuRecord& r) { platform::CopyToField(r.channel1IpAddress, sizeof r.channel1IpAddress, address); });
    }
    SetChannel(0, kChannelUdp);
    // One free port serves both sides: it is stored in the settings before the channel is opened,
    // then given to the simulator as the station's port.
    const uint16_t port = testing_support::FreeLoopbackPort(SOCK_DGRAM);
    base_->channelPort[0] = port;
    SaveSettings();
    InitUdpChannel(1);
    OpenUdpChannel(nullptr, 0);
    sim_->SetStationPort(port);
    StartTimers(true);
  }
  void TearDown() override {
    // The window goes first and the channel is reset before the simulator it talks to is
    // destroyed; the base fixture comes down last.
    window_.reset();
    InitUdpChannel(0);
    sim_.reset();
    ActivationStation::TearDown();
  }
  // Runs the station's timers until pred holds; the clock stands still while
  // the queue head waits for an answer that has not arrived yet.
  bool RunUntil(const std::function<bool()>& pred) {
    return Eventually([&] {
      // Equal indexes mean no received data is waiting. If data is waiting, the timers must run
      // even in the awaiting state, or the reply would never be processed.
      const bool ringEmpty = ReceiveRings[0].writeIndex.load() == ReceiveRings[0].readIndex.load();
      const bool awaiting = Count() > 0 && Entry(0).state == QueueEntryState::kAwaitingReply;
      // Stepping the timers here could use up the reply timeout before the real answer arrives,
      // and a resend would break the count of one frame per RTU.
      if (!(awaiting && ringEmpty)) Run(25);
      return pred();
    });
  }
  std::vector<std::u16string> LoggedTexts() {
    std::string bytes;
    std::vector<std::u16string> texts;
    platform::ReadWholeFile(data_.File("alarmlog.dat"), bytes);
    // Only whole records are read; a partial one at the end is ignored. Copying into rec avoids
    // reading a record in place at an unaligned offset.
    for (size_t at = 0; at + kSystemLogRecordSize <= bytes.size(); at += kSystemLogRecordSize) {
      SystemLogRecord rec;
      std::memcpy(&rec, bytes.data() + at, sizeof rec);
      texts.push_back(platform::FieldTextU16(rec.text, 50));
    }
    return texts;
  }

  std::unique_ptr<RtuSimulator> sim_;
  std::unique_ptr<HotKeysWindow> window_;
};

TEST_F(HotKeyOverUdp, HotKeySevenReachesItsThreeRtusAndEachAcknowledges) {
  CurrentUser.rights[kUserGlobalAdministrator] = 1;
  ActivationRecord rec = Record(1, kDestinationRtu, 1, u"Fire");
  // Record already holds RTU 1, so the loop adds 2 and 3.
  for (uint32_t n = 2; n <= kSimulated; ++n) AddDestination(rec, kDestinationRtu, n);
  rec.hotKey = 7;
  // The table counts from zero: key 7 is entry 6.
  HotKeyTable[6] = rec;
  window_ = std::make_unique<HotKeysWindow>();
  // The answer is queued before the click, because the confirmation is asked while the click is
  // being handled.
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));  // "About to Activate: Fire"
  window_->HotKeyButton(7)->click();
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"About to Activate: Fire");
  EXPECT_EQ(window_->BlinkSeconds(), 2u);

  // The queue runs empty only after all three entries are finished, so the counts below are final.
  ASSERT_TRUE(RunUntil([&] { return Count() == 0; }));
  for (uint32_t n = 1; n <= kSimulated; ++n) {
    // Exactly one valid frame of kind 16 per RTU shows that each was reached and that nothing was
    // sent twice.
    EXPECT_EQ(sim_->CountFrames([n](const SimFrame& f) { return f.Valid() && f.destination == n && f.kind() == 16; }),
              1u)
        << n;
    EXPECT_EQ(sim_->Sent(n), 1u) << n;  // its acknowledgement
  }
  // List 1212: each frame's line as it went out and each acknowledgement.
  const QListWidget* list = window_->ProgressList();
  std::vector<std::string> lines;
  for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
  size_t sent = 0, acked = 0;
  // Blank lines are skipped and anything other than "Acked" counts as a sent frame, so three RTUs
  // give three of each.
  for (const auto& line : lines) {
    if (line == "Acked") {
      ++acked;
    } else if (!line.empty()) {
      ++sent;
    }
  }
  EXPECT_EQ(sent, kSimulated) << ::testing::PrintToString(lines);
  EXPECT_EQ(acked, kSimulated) << ::testing::PrintToString(lines);
  // The current row is the last one, so the list has followed its newest line.
  EXPECT_EQ(list->currentRow(), list->count() - 1);
  const auto logged = LoggedTexts();
  EXPECT_NE(std::find(logged.begin(), logged.end(), u"Hotkey-7: Fire"), logged.end());
}

}  // namespace
}  // namespace activation_test
