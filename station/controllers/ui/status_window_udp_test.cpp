// The controller window end to end: open on the selected RTU, the simulated
// unit answers a poll over UDP, the receive path decodes the reply, and the
// window's list shows the new status.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "station/activation/quick_activation.h"
#include "station/activation/status_window_openers.h"
#include "station/controllers/register_decoders.h"
#include "station/controllers/register_formatters.h"
#include "station/controllers/siren_controller_formatters.h"
#include "station/controllers/ui/status_window_test_station.h"
#include "station/core/channel_settings.h"
#include "station/link/ip_channel_test_fixture.h"
#include "station/link/route_watcher.h"
#include "station/link/status_family_table.h"
#include "station/link/udp_channel.h"
#include "station/logs/status_formatter_table.h"
#include "station/shell/ui/window_openers.h"

namespace status_window_test {
namespace {

using testing_support::RtuSimulator;
using testing_support::SimBytes;

// Unit numbers start at 1 and record indices at 0. The simulator and the frame builder take kUnit,
// while read_rtu, write_rtu, SelectedRtu and the send queue take kUnit - 1, here 3.
constexpr uint32_t kUnit = 4;

// A KTW 3917 (type 3) reply of 37 bytes with mains power failed.
SimBytes PowerFailReply() {
  SimBytes r(37, 0);
  r[0] = 13;
  r[1] = 3;
  r[2] = 255;
  r[3] = 255;
  // 0xB7 with bit 0x20 cleared is 0x97. The cleared bit is what makes the decoded status show
  // failed mains power.
  r[4] = 0xB7 & ~0x20;
  r[5] = 0x46;
  return r;
}

class StatusWindowUdpTest : public IpChannelTest {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    SetUpStation(8);
    ASSERT_TRUE(platform::WriteIniString(kIpChannelSection, kRadioAdapterKey, "ossary-no-such-adapter", MainIniPath()));
    ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "alarmlog.dat"), ""));
    // base.dat gets the raw bytes of the fixture's settings record, so its size is exactly one
    // BaseRecord.
    ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "base.dat"),
                                          std::string(reinterpret_cast<const char*>(settings_.get()),
                                                      sizeof(BaseRecord))));
    StartReceivePath(link_);
    RegisterControllerFamilies();
    RegisterStatusFormatters();
    RegisterStatusWindows();
    InitUdpChannel(1);
  }
  void TearDown() override {
    // Windows close first, while the decoders, formatters and station data they draw on still
    // exist. The registrations and SelectedRtu are global and would otherwise leak into the next
    // test.
    CloseAllStatusWindows();
    ClearFamilyStatusWindowOpeners();
    InitUdpChannel(0);
    ResetStatusFamilyDecoders();
    ResetStatusFormatterTable();
    TearDownStation();
    SelectedRtu = 0;
  }
  // One set of link settings serves the receive path, the simulator and the poll frame. If they
  // differed, the two ends would not understand each other's frames.
  const testing_support::SimLinkSettings link_ = LegacyLink(77, 0x0BCD);
};

bool HasValue(const Rows& rows, std::u16string_view value) {
  for (const auto& row : rows) {
    // The value is the second column, matched as a whole. Rows with fewer than two columns are
    // passed over.
    if (row.first.size() > 1 && row.first[1] == value) return true;
  }
  return false;
}

TEST_F(StatusWindowUdpTest, AReplyOverUdpRefreshesTheOpenControllerWindow) {
  RtuSimulator sim(RtuSimulator::Transport::kUdp, link_);
  RtuSimulator::Behavior unit;
  unit.pollReply = PowerFailReply();
  sim.AddRtu(kUnit, unit);
  {
    auto rec = std::make_unique<RtuRecord>();
    RtuRecord* p = rec.get();
    ASSERT_EQ(read_rtu(&p, kUnit - 1), sizeof(RtuRecord));
    std::strcpy(p->unitType, "KTW 3917");
    platform::CopyToField(p->channel1IpAddress, sizeof p->channel1IpAddress, sim.Address(kUnit));
    ASSERT_EQ(write_rtu(&p, kUnit - 1), sizeof(RtuRecord));
  }
  // The unit type was changed directly in the stored record, so a type cached earlier must be
  // dropped before the window is chosen by family.
  InvalidateRtuTypeCache();
  ActiveSettings->channels[0].mode = kChannelUdp;
  const uint16_t port = testing_support::FreeLoopbackPort(SOCK_DGRAM);
  ActiveSettings->channelPort[0] = port;
  OpenUdpChannel(nullptr, 0);
  ASSERT_EQ(UdpChannelPort(0), port);
  sim.SetStationPort(port);

  SelectedRtu = kUnit - 1;
  ASSERT_EQ(OpenStatusWindow(MainWindow), 1);
  status_ui::StatusWindow* w = status_ui::OpenFamilyWindow(StatusFamily::kController);
  ASSERT_NE(w, nullptr);
  // No row may say Fail yet, otherwise the wait below would succeed without the reply.
  EXPECT_FALSE(HasValue(w->ListRows(), u"Fail"));

  const SimBytes poll = BuildSimFrame(link_, kUnit, 901, {12, 5, 0x14, 0x43, 2, 0, 9, 0x25});
  QueueUdpFrameSend(poll.data(), static_cast<uint32_t>(poll.size()), kUnit - 1, 0);
  ASSERT_TRUE(sim.WaitForSent(kUnit, 1));
  // Time is a fake clock, so each try must advance it by 25 and pump messages. Merely waiting
  // would not let the station process the reply.
  ASSERT_TRUE(testing_support::Eventually([&] {
    testing_support::AdvanceAndPump(*clock_, 25);
    return HasValue(w->ListRows(), u"Fail");
  }));
  // Formatting the stored record afresh must give the same rows, which shows that the window
  // displays the saved state and not just one matching word.
  EXPECT_EQ(w->ListRows(), ExpectedRows(FormatterContent(FormatControllerStatus, kUnit)));
}

}  // namespace
}  // namespace status_window_test
