// An NX400 unit end to end over UDP: the simulated unit answers two polls
// with input 3 fired; the receive path hands both replies to the family's
// decoder. Each report is a firing of its own: event 82, the input's template
// message and its call request, twice, each after the tick has stored the
// record.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/ini.h"
#include "station/core/channel_settings.h"
#include "station/core/rtu_map_state.h"
#include "station/core/system_log_record.h"
#include "station/link/ip_channel_test_fixture.h"
#include "station/link/route_watcher.h"
#include "station/link/rtu_replies.h"
#include "station/link/status_family_table.h"
#include "station/link/udp_channel.h"
#include "station/speakers/input_actions.h"
#include "station/speakers/nx400_record.h"
#include "station/speakers/nx400_status.h"
#include "station/speakers/register_speaker_families.h"
#include "station/speakers/speakers_test_notices.h"
#include "tests/support/nx400_replies.h"

namespace {

using testing_support::RtuSimulator;
using testing_support::SimBytes;

// The number is 1-based, while read_rtu, write_rtu, QueueUdpFrameSend and ReadRtuMapEntry are
// given kUnit - 1, so unit 3 has index 2. The ini section "RTU 003" in SetUp names the same unit
// and must change with it.
constexpr uint32_t kUnit = 3;

class Nx400UdpTest : public IpChannelTest {
 protected:
  void SetUp() override {
    SetUpStation(8);
    ASSERT_TRUE(platform::WriteIniString(kIpChannelSection, kRadioAdapterKey, "ossary-no-such-adapter", MainIniPath()));
    ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "alarmlog.dat"), ""));
    const std::string ini = platform::JoinPath(DataFolder, "orvalent.ini");
    // The two bytes are the UTF-16 little-endian byte order mark, put at the start of the file
    // before the wide-character entries are written into it.
    ASSERT_TRUE(platform::WriteFileAtomic(ini, std::string("\xFF\xFE", 2)));
    // The digit ending each key is the input number, so template3 and call_request3 belong to the
    // inputEvent of 3 that the test's reply carries.
    ASSERT_TRUE(platform::WriteIniString(u"RTU 003", u"template3", u"Gate open", ini));
    ASSERT_TRUE(platform::WriteIniString(u"RTU 003", u"call_request3", u"yes", ini));
    StartReceivePath(link_);
    RegisterSpeakerFamilies();
    SetNoticeTable(&speakers_test::kRecordingNotices);
    ResetInputActionState();
    ResetNx400ClockSeen();
    // Counts only the intercom command with an lParam of 1; other messages are answered with 0 and
    // leave the count alone.
    recorder_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == WM_COMMAND && w == kIntercomCommand && l == 1) ++callRequests_;
      return 0;
    });
    MainWindow = recorder_;
    InitUdpChannel(1);
  }
  // The channel is closed first, before the decoders and the notice table go. MainWindow gets its
  // former value back before the recorder is destroyed, so the global never holds a dead handle.
  void TearDown() override {
    InitUdpChannel(0);
    MainWindow = mainWindow_;
    platform::DestroyWindowHandle(recorder_);
    ResetInputActionState();
    ResetStatusFamilyDecoders();
    SetNoticeTable(nullptr);
    TearDownStation();
  }
  std::vector<int> EventCodes() {
    std::string log;
    platform::ReadWholeFile(platform::JoinPath(DataFolder, "alarmlog.dat"), log);
    std::vector<int> codes;
    // An empty log gives no codes, and an incomplete record at the end is left out.
    for (size_t at = 0; at + kSystemLogRecordSize <= log.size(); at += kSystemLogRecordSize) {
      // The cast keeps codes above 127 positive where char is signed.
      codes.push_back(static_cast<uint8_t>(log[at + offsetof(SystemLogRecord, eventCode)]));
    }
    return codes;
  }
  const testing_support::SimLinkSettings link_ = LegacyLink(53, 0x0ACE);
  HWND recorder_ = nullptr;
  int callRequests_ = 0;
};

TEST_F(Nx400UdpTest, InputThreeReportedTwiceActsTwice) {
  testing_support::Nx400Reply reply;
  reply.inputEvent = 3;
  reply.bits = 0x40 | 0x04;
  reply.ambient = 58;
  reply.voltage = 24500;
  RtuSimulator sim(RtuSimulator::Transport::kUdp, link_);
  RtuSimulator::Behavior unit;
  // Both polls get this same reply, so the second firing can't come from a changed input.
  unit.pollReply = reply.Bytes();
  sim.AddRtu(kUnit, unit);
  {
    // The whole record is read, altered and written back, which keeps its other fields. Clearing
    // unitType first leaves no old text behind the new terminator.
    auto rec = std::make_unique<RtuRecord>();
    RtuRecord* p = rec.get();
    ASSERT_EQ(read_rtu(&p, kUnit - 1), sizeof(RtuRecord));
    std::memset(p->unitType, 0, sizeof p->unitType);
    std::strcpy(p->unitType, "Orvalent-NX400");
    platform::CopyToField(p->channel1IpAddress, sizeof p->channel1IpAddress, sim.Address(kUnit));
    ASSERT_EQ(write_rtu(&p, kUnit - 1), sizeof(RtuRecord));
  }
  ActiveSettings->channels[0].mode = kChannelUdp;
  const uint16_t port = testing_support::FreeLoopbackPort(SOCK_DGRAM);
  ActiveSettings->channelPort[0] = port;
  OpenUdpChannel(nullptr, 0);
  ASSERT_EQ(UdpChannelPort(0), port);
  sim.SetStationPort(port);

  auto rec = std::make_unique<RtuRecord>();
  for (size_t poll = 1; poll <= 2; ++poll) {
    const SimBytes frame = BuildSimFrame(link_, kUnit, 901, {12, 5, 0x14, 0x43, 2, 0, 9, 0x25});
    QueueUdpFrameSend(frame.data(), static_cast<uint32_t>(frame.size()), kUnit - 1, 0);
    // The count runs over the whole test: the first pass waits for one sent reply, the second for
    // two.
    ASSERT_TRUE(sim.WaitForSent(kUnit, poll)) << poll;
    // Each try moves the clock and pumps before it reads the log again. The log isn't emptied
    // between polls, so the number of 37 events must equal the poll number.
    ASSERT_TRUE(testing_support::Eventually([&] {
      testing_support::AdvanceAndPump(*clock_, 25);
      const std::vector<int> codes = EventCodes();
      return std::count(codes.begin(), codes.end(), 37) == static_cast<long>(poll);
    })) << poll;
    // Past the receive path's filter of repeated frames: the second reply is
    // decoded as a reply of its own.
    testing_support::AdvanceAndPump(*clock_, 4000);
  }
  RtuRecord* p = rec.get();
  ASSERT_EQ(read_rtu(&p, kUnit - 1), sizeof(RtuRecord));
  // The test writes only unitType, so the text in unitTypeCopy has to come from the station's own
  // code.
  EXPECT_EQ(platform::FieldText(rec->unitTypeCopy, 20), "Orvalent-NX400");
  EXPECT_EQ(nx400::AmbientSoundLevel(*rec), 58);
  EXPECT_EQ(nx400::InputState(*rec, 3), 1);
  // The reply's voltage of 24500 is stored as text in thousandths with two decimals: 24500 / 1000
  // = 24.50.
  EXPECT_EQ(platform::FieldText(reinterpret_cast<char*>(rec->statusEntries[0].values), 8), "24.50");
  const std::vector<int> codes = EventCodes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 82), 2);
  std::vector<std::string> templates;
  // rfind with position 0 matches only at the start of the string, so other recorded calls are
  // passed over.
  for (const std::string& call : TakeTestCalls()) {
    if (call.rfind("QueueMassNotification(", 0) == 0) templates.push_back(call);
  }
  EXPECT_EQ(templates, (std::vector<std::string>{"QueueMassNotification(Gate open,1544)",
                                                 "QueueMassNotification(Gate open,1544)"}));
  EXPECT_EQ(callRequests_, 2);
  // This is a state and not a counter: it reads 1 after two firings, while callRequests_ has
  // reached 2.
  EXPECT_EQ(ReadRtuMapEntry(kUnit - 1).callRequest, 1u);
}

}  // namespace
