// An Orvalent-NX unit end to end: the simulated unit answers two polls over
// UDP reporting input 3 each time, the receive path hands the replies to the
// registered decoder, and the input's actions run for each report.
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/ini.h"
#include "station/core/rtu_map_state.h"
#include "station/link/ip_channel_test_fixture.h"
#include "station/link/route_watcher.h"
#include "station/link/status_family_table.h"
#include "station/link/udp_channel.h"
#include "station/speakers/input_actions.h"
#include "station/speakers/register_speaker_families.h"
#include "station/speakers/speakers_test_notices.h"
#include "tests/support/orvalent_replies.h"

namespace {

using testing_support::RtuSimulator;
using testing_support::SimBytes;

constexpr uint32_t kUnit = 4;

class OrvalentStatusUdpTest : public IpChannelTest {
 protected:
  void SetUp() override {
    SetUpStation(8);
    ASSERT_TRUE(platform::WriteIniString(kIpChannelSection, kRadioAdapterKey, "ossary-no-such-adapter", MainIniPath()));
    // Starts the event log empty, so the codes counted at the end come from this test's two polls.
    ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "alarmlog.dat"), ""));
    ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "orvalent.ini"), std::string("\xFF\xFE", 2)));
    StartReceivePath(link_);
    RegisterSpeakerFamilies();
    SetNoticeTable(&speakers_test::kRecordingNotices);
    ResetInputActionState();
    ClearRtuMapStates();
    shell_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == WM_COMMAND && w == kIntercomCommand && l == 1) ++intercomOpened_;
      return 0;
    });
    MainWindow = shell_;
    InitUdpChannel(1);
  }
  void TearDown() override {
    // The channel stops first, before the window, the decoders and the notice table that an
    // arriving reply could still use are taken away.
    InitUdpChannel(0);
    ResetInputActionState();
    MainWindow = mainWindow_;
    platform::DestroyWindowHandle(shell_);
    ResetStatusFamilyDecoders();
    SetNoticeTable(nullptr);
    TearDownStation();
  }
  std::vector<int> EventCodes() {
    std::string log;
    platform::ReadWholeFile(platform::JoinPath(DataFolder, "alarmlog.dat"), log);
    std::vector<int> codes;
    for (size_t at = 0; at + kSystemLogRecordSize <= log.size(); at += kSystemLogRecordSize) {
      // The cast keeps codes above 127 positive where char is signed. A partial record at the end
      // of the log is skipped by the loop's bound.
      codes.push_back(static_cast<uint8_t>(log[at + offsetof(SystemLogRecord, eventCode)]));
    }
    return codes;
  }
  SYSTEMTIME LastHeard() {
    auto rec = std::make_unique<RtuRecord>();
    RtuRecord* p = rec.get();
    // Records are indexed from zero, so unit 4 is record 3. A failed read gives an all-zero time.
    if (read_rtu(&p, kUnit - 1) != sizeof(RtuRecord)) return {};
    return rec->channelStates[0].changed;
  }

  // The simulator and the station's receive path share these settings; with different ones they
  // could not read each other's frames.
  const testing_support::SimLinkSettings link_ = LegacyLink(77, 0x0BCD);
  HWND shell_ = nullptr;
  int intercomOpened_ = 0;
};

TEST_F(OrvalentStatusUdpTest, AnInputReportedTwiceRunsItsActionsTwice) {
  testing_support::OrvalentStatusFields fields;
  fields.inputEvent = 3;
  RtuSimulator sim(RtuSimulator::Transport::kUdp, link_);
  RtuSimulator::Behavior unit;
  unit.pollReply = testing_support::OrvalentStatusReply(fields);
  sim.AddRtu(kUnit, unit);
  {
    auto rec = std::make_unique<RtuRecord>();
    RtuRecord* p = rec.get();
    ASSERT_EQ(read_rtu(&p, kUnit - 1), sizeof(RtuRecord));
    std::strcpy(p->unitType, "Orvalent-NX");
    std::strcpy(p->localActivationText, "Reset");
    platform::CopyToField(p->channel1IpAddress, sizeof p->channel1IpAddress, sim.Address(kUnit));
    ASSERT_EQ(write_rtu(&p, kUnit - 1), sizeof(RtuRecord));
  }
  const std::u16string section = u"RTU 004";
  const std::string ini = platform::JoinPath(DataFolder, "orvalent.ini");
  // The digit in the key is the input number, so template3 and call_request3 belong to the input
  // reported in fields.inputEvent.
  ASSERT_TRUE(platform::WriteIniString(section.c_str(), u"template3", u"Evacuate", ini));
  ASSERT_TRUE(platform::WriteIniString(section.c_str(), u"call_request3", u"yes", ini));
  ActiveSettings->channels[0].mode = kChannelUdp;
  const uint16_t port = testing_support::FreeLoopbackPort(SOCK_DGRAM);
  ActiveSettings->channelPort[0] = port;
  OpenUdpChannel(nullptr, 0);
  ASSERT_EQ(UdpChannelPort(0), port);
  // Tells the simulator where to send its answers, so it has to follow the opening of the channel
  // and precede the first poll.
  sim.SetStationPort(port);

  std::vector<std::string> templates;
  for (int poll = 1; poll <= 2; ++poll) {
    const SYSTEMTIME before = LastHeard();
    // Moves the clock on before the poll, so the reply gets a later time than the one saved in
    // before. Without a difference the wait below could not tell that the second reply had
    // arrived.
    testing_support::AdvanceAndPump(*clock_, 1000);
    const SimBytes frame = BuildSimFrame(link_, kUnit, 901, {12, 5, 0x14, 0x43, 2, 0, 9, 0x25});
    QueueUdpFrameSend(frame.data(), static_cast<uint32_t>(frame.size()), kUnit - 1, 0);
    ASSERT_TRUE(sim.WaitForSent(kUnit, poll));
    // The reply crosses a real socket, so its arrival can't be tied to a fixed step of the test
    // clock. The loop keeps advancing and pumping until the record's last-heard time changes.
    ASSERT_TRUE(testing_support::Eventually([&] {
      testing_support::AdvanceAndPump(*clock_, 25);
      const SYSTEMTIME heard = LastHeard();
      return std::memcmp(&heard, &before, sizeof heard) != 0;
    }));
    testing_support::AdvanceAndPump(*clock_, 100);  // the actions posted by the tick
    // Takes the recorded calls after each poll and gathers the notifications, so two equal entries
    // at the end mean one per report.
    for (const std::string& call : TakeTestCalls()) {
      if (call.rfind("QueueMassNotification(", 0) == 0) templates.push_back(call);
    }
  }
  const std::vector<int> codes = EventCodes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 82), 2);
  EXPECT_EQ(templates, (std::vector<std::string>{"QueueMassNotification(Evacuate,1544)",
                                                 "QueueMassNotification(Evacuate,1544)"}));
  EXPECT_EQ(intercomOpened_, 2);
  // A flag, not a count: it is 1 after two reports, while the intercom command was posted twice.
  EXPECT_EQ(ReadRtuMapEntry(kUnit - 1).callRequest, 1u);
}

}  // namespace
