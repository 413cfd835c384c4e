// The NXBRU status window offscreen: its layout, both lists as the formatter
// fills them, stepping, Quit, the picture of a sample unit, and a reply over
// UDP refreshing the open window.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/ini.h"
#include "station/activation/quick_activation.h"
#include "station/activation/status_window_openers.h"
#include "station/controllers/ui/status_window_test_station.h"
#include "station/core/channel_settings.h"
#include "station/core/rtu_ini.h"
#include "station/core/ui_strings.h"
#include "station/link/ip_channel_test_fixture.h"
#include "station/link/status_family_table.h"
#include "station/link/udp_channel.h"
#include "station/logs/status_formatter_table.h"
#include "station/shell/ui/window_openers.h"
#include "station/speakers/nxbru_status.h"
#include "station/speakers/register_speaker_families.h"
#include "station/speakers/ui/nxbru_status_window.h"
#include "tests/support/nxbru_replies.h"

namespace status_window_test {
namespace {

using testing_support::NxbruReplyValues;
using testing_support::NxbruStatusReply;

constexpr uint32_t kUnit = 3;

DecodedLinkFrame FrameOf(uint32_t number, const std::vector<uint8_t>& info) {
  DecodedLinkFrame f;
  std::memset(&f, 0, sizeof f);
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03u", number);
  std::memcpy(f.address + 10, digits, 3);
  std::memcpy(f.info, info.data(), info.size());
  f.infoLength = static_cast<int32_t>(info.size());
  return f;
}

void SetOrvalentName(uint32_t number, const char16_t* key, const char16_t* value) {
  char16_t section[16];
  platform::FormatWTo(section, sizeof section, u"RTU %03d", number);
  ASSERT_TRUE(platform::WriteIniString(section, key, value, platform::JoinPath(DataFolder, "orvalent.ini")));
}

class NxbruWindowTest : public StatusWindowStation {
 protected:
  void SetUp() override {
    StatusWindowStation::SetUp();
    RegisterSpeakerFamilies();
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
  }
  void TearDown() override {
    StatusWindowStation::TearDown();
    ResetStatusFormatterTable();
  }
  // A sample unit: decoded from a reply, as the receive tick leaves it.
  void MakeUnit(uint32_t number, const NxbruReplyValues& v) {
    EditRecord(number, [&](RtuRecord& r) {
      std::memset(r.unitType, 0, sizeof r.unitType);
      std::strcpy(r.unitType, "Orvalent-NXBRU");
      DecodedLinkFrame f = FrameOf(number, NxbruStatusReply(v));
      FamilyDecoders().nxbruStatus(nullptr, &f, number, 0, 0, static_cast<uint8_t>(kNxbruReplyBytes), &r);
    });
    InvalidateRtuTypeCache();
  }
  void SetRtuText(uint32_t number, const char16_t* key, const char16_t* value) {
    std::u16string text(value);
    text.resize(255);
    AccessRtuIni(1, number, key, text.data(), 512);
  }
  std::string ScreenshotFolder() {
    const char* env = std::getenv("OSSARY_SCREENSHOTS");
    return env != nullptr && *env != '\0' ? std::string(env) : out_.path();
  }
  testing_support::TempFolder out_;
};

TEST_F(NxbruWindowTest, OpensWithBothListsFilledAndClosesItsHandle) {
  NxbruReplyValues v;
  v.activeInputs = 0x0005;
  v.closedOutputs = 0x02;
  v.running = 254;
  MakeUnit(kUnit, v);
  SetOrvalentName(kUnit, u"name1", u"Front Gate");
  SetFunctionName(1, u"01 WAIL");
  SelectedRtu = kUnit - 1;
  ASSERT_EQ(OpenStatusWindow(MainWindow), 1);
  status_ui::StatusWindow* w = Window(StatusFamily::kNxbru);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(NxbruStatusWindow(), w->handle());
  EXPECT_EQ(NxbruParentWindow, MainWindow);
  w->show();
  Pump();
  EXPECT_EQ(w->windowTitle(), QString::fromUtf16(u_strings[1019]));
  // Both lists as the formatter writes them.
  const StatusWindowContent content = FormatterContent(FormatNxbruStatus, kUnit);
  EXPECT_EQ(w->ListRows(), ExpectedRows(content));
  const Rows io = w->ListRows(static_cast<int>(kNxbruIoList));
  EXPECT_EQ(io, ExpectedRows(content, 3, kNxbruIoList));
  ASSERT_EQ(io.size(), 21u);
  EXPECT_EQ(io[0].first[0], u"Front Gate");
  EXPECT_EQ(io[0].first[1], u"Closed");
  EXPECT_EQ(io[1].first[1], u"Open");
  EXPECT_EQ(io[17].first[0], u"Output 1");
  EXPECT_EQ(io[18].first[1], u"Closed");
  // The group of eight buttons, the first captioned from the function names.
  auto* group = w->Control<QGroupBox>(status_ui::kNxbruActivateGroup);
  ASSERT_NE(group, nullptr);
  for (int id : {4021, 4022, 4023, 4024, 4025, 4026, 4036, 4040}) {
    EXPECT_NE(w->Control<QPushButton>(id), nullptr) << id;
  }
  EXPECT_EQ(w->Control<QPushButton>(4021)->text(), "WAIL");
  for (int id : {status_ui::kNxbruCornerPicture, status_ui::kNxbruUnitPicture}) {
    auto* picture = w->Control<QLabel>(id);
    ASSERT_NE(picture, nullptr) << id;
    EXPECT_FALSE(picture->pixmap().isNull()) << id;
    EXPECT_EQ(picture->pixmap().size(), picture->size()) << id;
  }
  // A new reply for the shown RTU, then message 1025: the lists follow.
  v.activeInputs = 0;
  MakeUnit(kUnit, v);
  PostMessage(w->handle(), kStatusWindowReload, 0, 0);
  Pump();
  EXPECT_EQ(w->ListRows(static_cast<int>(kNxbruIoList))[0].first[1], u"Open");
  // Quit: the window goes and its handle with it.
  SendMessage(w->handle(), WM_COMMAND, kStatusWindowClose, 0);
  Pump();
  EXPECT_EQ(NxbruStatusWindow(), nullptr);
  EXPECT_EQ(Window(StatusFamily::kNxbru), nullptr);
}

TEST_F(NxbruWindowTest, Screenshot) {
  SetFunctionName(1, u"01 WAIL");
  SetFunctionName(2, u"02 ALERT");
  SetFunctionName(3, u"03 FIRE");
  SetFunctionName(4, u"04 EVACUATE");
  SetFunctionName(5, u"05 ALL-CLEAR");
  SetFunctionName(6, u"06 TEST");
  SetRtuText(kUnit, u"Name", u"North Campus Gate");
  SetRtuText(kUnit, u"Address", u"Building 4, Quad Road");
  SetOrvalentName(kUnit, u"name1", u"Panic Button Lobby");
  SetOrvalentName(kUnit, u"name2", u"Door Contact East");
  SetOrvalentName(kUnit, u"name3", u"Fire Panel Relay");
  SetOrvalentName(kUnit, u"output_name1", u"Strobe");
  SetOrvalentName(kUnit, u"output_name2", u"Door Lock");
  NxbruReplyValues v;
  v.firmware = {3, 1, 0, 12};
  v.alertCount = 27;
  v.cancelCount = 4;
  v.running = 255;
  v.last = 0;
  v.lastTime = {5, 11, 15, 3};
  MakeUnit(kUnit, v);
  clock_.AdvanceSeconds(300);
  v.activeInputs = 0x0003;
  v.closedOutputs = 0x01;
  MakeUnit(kUnit, v);
  SelectedRtu = kUnit - 1;
  ASSERT_EQ(OpenStatusWindow(MainWindow), 1);
  status_ui::StatusWindow* w = Window(StatusFamily::kNxbru);
  ASSERT_NE(w, nullptr);
  w->show();
  Pump();
  const std::string path = platform::JoinPath(ScreenshotFolder(), "status-32201.png");
  ASSERT_TRUE(w->grab().save(QString::fromStdString(path), "PNG"));
  EXPECT_TRUE(platform::FileExists(path));
}

// ---- over UDP -----------------------------------------------------------------------

class NxbruWindowUdpTest : public IpChannelTest {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    SetUpStation(8);
    ASSERT_TRUE(platform::WriteIniString(kIpChannelSection, kRadioAdapterKey, "ossary-no-such-adapter", MainIniPath()));
    ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "alarmlog.dat"), ""));
    ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "base.dat"),
                                          std::string(reinterpret_cast<const char*>(settings_.get()),
                                                      sizeof(BaseRecord))));
    StartReceivePath(link_);
    RegisterSpeakerFamilies();
    RegisterStatusWindows();
    InitUdpChannel(1);
  }
  void TearDown() override {
    CloseAllStatusWindows();
    ClearFamilyStatusWindowOpeners();
    InitUdpChannel(0);
    ResetStatusFamilyDecoders();
    ResetStatusFormatterTable();
    TearDownStation();
    SelectedRtu = 0;
  }
  const testing_support::SimLinkSettings link_ = LegacyLink(77, 0x0BCD);
};

TEST_F(NxbruWindowUdpTest, AReplyUpdatesTheRecordAndTheOpenWindow) {
  testing_support::RtuSimulator sim(testing_support::RtuSimulator::Transport::kUdp, link_);
  testing_support::RtuSimulator::Behavior unit;
  NxbruReplyValues v;
  v.activeInputs = 1u << 6;  // input 7 active
  v.closedOutputs = 0x08;    // output 4 closed
  v.alertCount = 9;
  unit.pollReply = NxbruStatusReply(v);
  sim.AddRtu(kUnit, unit);
  {
    auto rec = std::make_unique<RtuRecord>();
    RtuRecord* p = rec.get();
    ASSERT_EQ(read_rtu(&p, kUnit - 1), sizeof(RtuRecord));
    std::memset(p->unitType, 0, sizeof p->unitType);
    std::strcpy(p->unitType, "Orvalent-NXBRU");
    for (RtuStateBlock& b : p->states) b.flags = 1;
    for (RtuStateBlock& b : p->furtherStates) b.flags = 1;
    platform::CopyToField(p->channel1IpAddress, sizeof p->channel1IpAddress, sim.Address(kUnit));
    ASSERT_EQ(write_rtu(&p, kUnit - 1), sizeof(RtuRecord));
  }
  InvalidateRtuTypeCache();
  ActiveSettings->channels[0].mode = kChannelUdp;
  const uint16_t port = testing_support::FreeLoopbackPort(SOCK_DGRAM);
  ActiveSettings->channelPort[0] = port;
  OpenUdpChannel(nullptr, 0);
  ASSERT_EQ(UdpChannelPort(0), port);
  sim.SetStationPort(port);

  SelectedRtu = kUnit - 1;
  ASSERT_EQ(OpenStatusWindow(MainWindow), 1);
  status_ui::StatusWindow* w = status_ui::OpenFamilyWindow(StatusFamily::kNxbru);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->ListRows(static_cast<int>(kNxbruIoList)).size(), 21u);
  EXPECT_EQ(w->ListRows(static_cast<int>(kNxbruIoList))[6].first[1], u"Open");

  const testing_support::SimBytes poll = BuildSimFrame(link_, kUnit, 901, {12, 5, 0x14, 0x43, 2, 0, 9, 0x25});
  QueueUdpFrameSend(poll.data(), static_cast<uint32_t>(poll.size()), kUnit - 1, 0);
  ASSERT_TRUE(sim.WaitForSent(kUnit, 1));
  ASSERT_TRUE(testing_support::Eventually([&] {
    testing_support::AdvanceAndPump(*clock_, 25);
    const Rows io = w->ListRows(static_cast<int>(kNxbruIoList));
    return io.size() == 21u && io[6].first[1] == u"Closed";
  }));
  auto rec = std::make_unique<RtuRecord>();
  RtuRecord* p = rec.get();
  ASSERT_EQ(read_rtu(&p, kUnit - 1), sizeof(RtuRecord));
  EXPECT_EQ(platform::FieldText(rec->unitTypeCopy, 20), "Orvalent-NXBRU");
  EXPECT_EQ(rec->states[6].flags & 1, 0);
  EXPECT_EQ(rec->furtherStates[3].flags & 1, 0);
  EXPECT_EQ(rec->statusValue2, 9u);
  EXPECT_EQ(w->ListRows(static_cast<int>(kNxbruIoList)), ExpectedRows(FormatterContent(FormatNxbruStatus, kUnit), 3,
                                                                       kNxbruIoList));
  EXPECT_EQ(w->ListRows(static_cast<int>(kNxbruIoList))[20].first[1], u"Closed");
}

}  // namespace
}  // namespace status_window_test
