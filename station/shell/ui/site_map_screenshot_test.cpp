// The site map over a real UDP channel: the station polls simulated RTUs, the
// answering ones and the silent ones take their colours on the map, and the
// window and its legend are saved as the documentation's pictures when
// OSSARY_DOC_SCREENSHOTS names a folder.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <cstdlib>
#include <memory>

#include "station/controllers/register_decoders.h"
#include "station/link/ip_channel_test_fixture.h"
#include "station/link/outgoing_queue.h"
#include "station/link/polling.h"
#include "station/link/receive_rings.h"
#include "station/link/route_watcher.h"
#include "station/link/status_family_table.h"
#include "station/link/udp_channel.h"
#include "station/core/rtu_ini.h"
#include "station/shell/ui/main_menu.h"
#include "station/shell/ui/shell_test_station.h"
#include "station/shell/ui/site_map.h"
#include "station/shell/ui/site_map_dialogs.h"
#include "station/shell/ui/site_map_window.h"
#include "tests/support/loopback_socket.h"

namespace {

using testing_support::RtuSimulator;

// A county map: sea, coast, a river, roads and towns.
QImage CountyMap() {
  QImage map(1100, 700, QImage::Format_RGB32);
  map.fill(QColor(236, 232, 214));
  QPainter p(&map);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath sea;
  sea.moveTo(0, 520);
  sea.cubicTo(220, 470, 380, 640, 620, 600);
  sea.cubicTo(820, 570, 960, 660, 1100, 620);
  sea.lineTo(1100, 700);
  sea.lineTo(0, 700);
  p.fillPath(sea, QColor(168, 200, 228));
  p.setPen(QPen(QColor(120, 160, 210), 6));
  QPainterPath river;
  river.moveTo(520, 0);
  river.cubicTo(480, 200, 640, 330, 560, 600);
  p.drawPath(river);
  p.setPen(QPen(QColor(190, 120, 90), 4));
  p.drawLine(40, 300, 1060, 260);
  p.drawLine(260, 40, 330, 560);
  p.drawLine(760, 60, 880, 600);
  p.setPen(QPen(QColor(150, 150, 150), 2, Qt::DashLine));
  p.drawRect(20, 20, 1060, 660);
  p.setPen(QColor(60, 60, 60));
  QFont font("Sans", 11, QFont::Bold);
  p.setFont(font);
  const struct { int x, y; const char* name; } towns[] = {
      {150, 250, "Millbrook"}, {420, 150, "Ashford"}, {640, 380, "Riverside"},
      {900, 200, "Eastleigh"}, {220, 470, "Harbour"}, {860, 520, "Saltmarsh"}};
  for (const auto& t : towns) {
    p.fillRect(t.x - 5, t.y - 5, 10, 10, QColor(90, 90, 90));
    p.drawText(t.x + 9, t.y + 5, t.name);
  }
  p.setFont(QFont("Sans", 16, QFont::Bold));
  p.drawText(40, 60, "Carrow County warning sirens");
  return map;
}

class SiteMapScreenshotTest : public IpChannelTest {
 protected:
  void SetUp() override {
    shell_testing::EnsureQApplication();
    SetUpStation(512);
    ASSERT_TRUE(platform::WriteIniString(kIpChannelSection, kRadioAdapterKey, "ossary-no-such-adapter", MainIniPath()));
    StartReceivePath(link_);
    RegisterControllerFamilies();
    InitUdpChannel(1);
    SetTimer(mainWindow_, 2, 25, OutgoingTimerProc);
  }
  void TearDown() override {
    if (SiteMapWindow* w = OpenSiteMapWindow()) SendMessage(w->hwnd(), WM_COMMAND, kMapCmdExit, 0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetCommandRightCheck(nullptr);
    KillTimer(mainWindow_, 2);
    ClearOutgoingQueue();
    InitUdpChannel(0);
    ResetStatusFamilyDecoders();
    ClearRtuMapStates();
    TearDownStation();
  }
  static uint32_t Queued() {
    platform::CriticalSectionLock hold(QueueLock);
    return OutgoingQueue.count;
  }
  // The station awaits the reply of an answering unit (1 .. 5) and none of it
  // has reached the ring yet: the simulator's answer comes in real time, so
  // the fake clock waits for it rather than running the poll's time-out out
  // first.
  static bool AnswerOnItsWay() {
    platform::CriticalSectionLock hold(QueueLock);
    if (OutgoingQueue.count == 0) return false;
    const OutgoingQueueEntry& head = OutgoingQueue.entries[0];
    const uint32_t unit = HeadDestinationNumber(head);
    return head.state == QueueEntryState::kAwaitingReply && unit >= 1 && unit <= 5 && ReceiveRingUsed(0) == 0;
  }

  const testing_support::SimLinkSettings link_ = LegacyLink(41, 0x0ACE);
};

TEST_F(SiteMapScreenshotTest, PolledUnitsAndTheirStatesShowOnTheMap) {
  ClearMapBitmapName();
  ClearRtuMapStates();
  ASSERT_TRUE(CountyMap().save(QString::fromStdString(platform::JoinPath(DataFolder, "county.bmp")), "BMP"));
  std::string mapping = std::string();
  {
    auto rec = std::make_unique<BaseRecord>();
    platform::CopyToField(rec->mapNames[0], 20, "county");
    platform::CopyToField(rec->mapNames[1], 20, "harbour");
    rec->mapDotSize[0] = 12;
    rec->mapDrawMode = 0;
    const struct { uint32_t rtu, x, y; } sites[] = {
        {1, 170, 220}, {2, 440, 120}, {3, 660, 350}, {4, 920, 170}, {5, 240, 440}, {6, 880, 490},
        {7, 560, 250}, {8, 330, 330}, {9, 780, 120}, {10, 990, 330}, {11, 110, 380}, {12, 700, 520},
        {512, 470, 430}};
    for (uint32_t s = 0; s < std::size(sites); ++s) {
      rec->mapSites[0].rtu[s] = sites[s].rtu;
      rec->mapSites[0].x[s] = sites[s].x;
      rec->mapSites[0].y[s] = sites[s].y;
    }
    ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "base.dat"),
                                          std::string(reinterpret_cast<const char*>(rec.get()), kBaseRecordSize)));
  }
  // RTUs 1 .. 5 answer; 6 and 7 stay silent; 8 is out of service and 9 one way.
  RtuSimulator sim(RtuSimulator::Transport::kUdp, link_);
  RtuSimulator::Behavior silent;
  silent.silent = true;
  for (uint32_t n = 1; n <= 7; ++n) {
    sim.AddRtu(n, n <= 5 ? RtuSimulator::Behavior{} : silent);
    SetRecordAddress(n, sim.Address(n));
  }
  char16_t outOfService[] = u"1";
  char16_t oneWay[] = u"2";
  AccessRtuConfigIni(1, 8, u"CommunicationMode", outOfService, sizeof outOfService);
  AccessRtuConfigIni(1, 9, u"CommunicationMode", oneWay, sizeof oneWay);
  ActiveSettings->channels[0].mode = kChannelUdp;
  const uint16_t port = testing_support::FreeLoopbackPort(SOCK_DGRAM);
  ActiveSettings->channelPort[0] = port;
  OpenUdpChannel(nullptr, 0);
  sim.SetStationPort(port);

  PollRequest poll{};
  for (uint32_t n = 1; n <= 7; ++n) poll.numbers[n - 1] = n;
  poll.mode = 1;
  PollRtus(&poll);
  ASSERT_TRUE(testing_support::Eventually([&] {
    if (!AnswerOnItsWay()) testing_support::AdvanceAndPump(*clock_, 25);
    return Queued() == 0 && ReadRtuMapEntry(5).commFail != 0 && ReadRtuMapEntry(6).commFail != 0;
  }));
  for (uint32_t n = 1; n <= 5; ++n) EXPECT_EQ(ReadRtuMapEntry(n - 1).commFail, 0u) << n;

  // The states the family decoders do not set yet.
  EditRtuMapEntry(9, [](RtuMapEntry& e) { e.colourClass = kMapGreen; });
  EditRtuMapEntry(10, [](RtuMapEntry& e) { e.colourClass = kMapRed; });
  EditRtuMapEntry(11, [](RtuMapEntry& e) {
    e.colourClass = kMapYellow;
    e.blink = 1;
  });
  EditRtuMapEntry(511, [](RtuMapEntry& e) {
    e.colourClass = kMapYellow;
    e.blink = 1;
  });

  OpenMapWindow(nullptr);
  SiteMapWindow* w = OpenSiteMapWindow();
  ASSERT_NE(w, nullptr);
  w->resize(1100, 720);
  w->CanvasWidget()->resize(1100, 700);
  w->FullPaint();
  const QImage canvas = w->Canvas();
  // Inside the dot, two pixels left of its label's box: the label's face and
  // size differ from machine to machine.
  const int left = DotLabelOffset(12) + 2;
  auto at = [&](int x, int y) { return canvas.pixel(x - left, y); };
  EXPECT_EQ(at(880, 490), qRgb(255, 0, 255));  // RTU 6 silent: communication failure
  EXPECT_EQ(at(560, 250), qRgb(255, 0, 255));
  EXPECT_EQ(at(330, 330), qRgb(0, 0, 0));      // out of service
  EXPECT_EQ(at(780, 120), qRgb(192, 192, 192));  // one way
  EXPECT_EQ(at(990, 330), qRgb(0, 255, 0));
  EXPECT_EQ(at(110, 380), qRgb(255, 90, 90));
  EXPECT_EQ(at(470, 430), qRgb(255, 255, 0));  // RTU 512
  SendMessage(w->hwnd(), WM_COMMAND, kMapCmdLegend, 0);
  QDialog* legend = OpenMapLegendWindow();
  ASSERT_NE(legend, nullptr);
  if (const char* folder = std::getenv("OSSARY_DOC_SCREENSHOTS")) {
    EXPECT_TRUE(w->grab().save(QString::fromUtf8(folder) + "/site_map.png"));
    EXPECT_TRUE(legend->grab().save(QString::fromUtf8(folder) + "/map_legend.png"));
  }
}

}  // namespace
