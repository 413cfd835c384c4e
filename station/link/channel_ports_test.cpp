/*
 * Runs the port code against pseudo-terminals, so that rates, waiting bytes and lost devices can
 * be checked without hardware. A test ties a COM name to a terminal, gives a channel its mode and
 * port name, opens the ports and looks at what ChannelPort returns. Later tests go on into the
 * receive path and the main window, where small window handles record the messages they get.
 * Device overrides are shared by the process and are cleared after each test.
 */
#include "station/link/channel_ports.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "station/link/link_test_station.h"
#include "station/link/receive_rings.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/serial_pty.h"

namespace link_test {
namespace {

using testing_support::SerialPty;

class ChannelPortsTest : public LinkStation {
 protected:
  void TearDown() override {
    LinkStation::TearDown();
    // Otherwise a COM name would still lead the next test to a terminal that is gone.
    platform::ClearSerialDeviceOverrides();
  }
  // Changes the settings only; nothing opens until OpenChannelPorts is called.
  void Port(uint32_t c, uint8_t mode, const char* com) {
    SetChannel(c, mode);
    std::strcpy(base_->channels[c].comPort, com);
  }
};

TEST_F(ChannelPortsTest, PortsOpenAtTheirModesRateAndOnlySomeRaiseTheirLines) {
  SerialPty serial, modem;
  platform::SetSerialDeviceOverride("COM3", serial.Path());
  platform::SetSerialDeviceOverride("COM4", modem.Path());
  Port(0, kChannelSerial, "COM3");
  // 19200 differs from the fixed rates of the other modes, so the check below passes only if the
  // channel's own setting is used.
  base_->channelBaud[0] = 19200;
  Port(1, kChannelModem, "COM4");
  OpenChannelPorts(-1, 1);
  ASSERT_NE(ChannelPort(0), nullptr);
  ASSERT_NE(ChannelPort(1), nullptr);
  EXPECT_EQ(ChannelPort(0)->BaudRate(), 19200u);
  EXPECT_EQ(ChannelPort(1)->BaudRate(), 1200u);
  // The terminal's own speed is read too, which shows that the rate reached the device and not
  // just the port object.
  EXPECT_EQ(serial.Speed(), static_cast<speed_t>(B19200));
  EXPECT_EQ(modem.Speed(), static_cast<speed_t>(B1200));
  EXPECT_TRUE(ChannelPort(0)->DtrRequested());
  EXPECT_TRUE(ChannelPort(0)->RtsRequested());
  EXPECT_FALSE(ChannelPort(1)->DtrRequested());  // DTR keys the modem's radio
  EXPECT_FALSE(ChannelPort(1)->RtsRequested());
  EXPECT_EQ(ChannelPort(2), nullptr);
}

TEST_F(ChannelPortsTest, RadioChannelOpenNeedsItsPortOpen) {
  SerialPty modem, radio, serial;
  platform::SetSerialDeviceOverride("COM4", modem.Path());
  platform::SetSerialDeviceOverride("COM5", radio.Path());
  platform::SetSerialDeviceOverride("COM6", serial.Path());
  Port(1, kChannelModem, "COM4");
  base_->channels[1].flags = kChannelFlagDuotone;
  Port(2, kChannelNq4100PSerial, "COM5");
  Port(3, kChannelSerial, "COM6");
  base_->channelBaud[3] = 9600;
  // The modes are already right at this point, so false comes from the missing port alone.
  EXPECT_FALSE(IsRadioChannelOpen(1));
  EXPECT_FALSE(IsDuotoneRadioChannelOpen(1));
  OpenChannelPorts(-1, 0);
  EXPECT_TRUE(IsRadioChannelOpen(1));
  EXPECT_TRUE(IsDuotoneRadioChannelOpen(1));
  EXPECT_TRUE(IsRadioChannelOpen(2));
  // Channel 2 is an open radio channel and lacks just the flag.
  EXPECT_FALSE(IsDuotoneRadioChannelOpen(2));
  ASSERT_NE(ChannelPort(3), nullptr);
  EXPECT_FALSE(IsRadioChannelOpen(3));  // open, but not a radio channel
  EXPECT_FALSE(IsRadioChannelOpen(4));
  CloseChannelPorts();
  EXPECT_FALSE(IsRadioChannelOpen(1));
  EXPECT_FALSE(IsDuotoneRadioChannelOpen(1));
}

// The second channel that names COM3 finds it taken: its opening fails with one message box, and
// channel 0 keeps the port.
TEST_F(ChannelPortsTest, SharedPortOpensForTheFirstChannelOnly) {
  testing_support::ScriptedUi ui;
  SerialPty pty("COM3");
  Port(0, kChannelNq4100Serial, "COM3");
  Port(2, kChannelAthoc, "COM3");
  OpenChannelPorts(-1, 1);
  EXPECT_NE(ChannelPort(0), nullptr);
  EXPECT_EQ(ChannelPort(2), nullptr);  // not shared
  ASSERT_EQ(ui.Questions().size(), 1u);
  EXPECT_EQ(ui.Questions()[0].text, u"Port COM3 not available!");
  EXPECT_EQ(ui.Questions()[0].caption, u"Error");
  CloseChannelPorts();
  EXPECT_EQ(ChannelPort(0), nullptr);
  // Succeeds only if the closing gave COM3 back.
  OpenChannelPorts(0, 0);  // one channel at a time
  EXPECT_NE(ChannelPort(0), nullptr);
}

TEST_F(ChannelPortsTest, MissingPortIsReportedAndTheLaterChannelsStillOpen) {
  testing_support::ScriptedUi ui;
  SerialPty pty("COM3");
  SerialPty other("COM4");
  // A path that cannot be opened makes channel 1 fail between two channels that can open.
  platform::SetSerialDeviceOverride("COM9", "/nonexistent/tty");
  Port(0, kChannelNq4100Serial, "COM3");
  Port(1, kChannelTetra1, "COM9");
  Port(2, kChannelSerial, "COM4");
  OpenChannelPorts(-1, 1);
  EXPECT_NE(ChannelPort(0), nullptr);
  EXPECT_EQ(ChannelPort(1), nullptr);
  EXPECT_NE(ChannelPort(2), nullptr);
  ASSERT_EQ(ui.Questions().size(), 1u);
  EXPECT_EQ(ui.Questions()[0].text, u"Port COM9 not available!");
  EXPECT_NE(ErrorLog().find("Port COM9 not available!"), std::string::npos);
  OpenChannelPorts(1, 0);  // no box when told not to show errors
  // Still the one box of the first call.
  EXPECT_EQ(ui.Questions().size(), 1u);
  OpenChannelPorts(7, 1);  // not a channel
}

TEST_F(ChannelPortsTest, PortDevicesComeFromTheSettings) {
  SetIni("serial_ports", "COM12", "/dev/ttyUSB3");
  OpenChannelPorts(-1, 0);
  EXPECT_EQ(platform::SerialDevicePath("COM12"), "/dev/ttyUSB3");
  // COM2 has no key and keeps its default device, whose number is one lower: COM2 is ttyS1.
  EXPECT_EQ(platform::SerialDevicePath("COM2"), "/dev/ttyS1");
  // A null value removes the key, and the next load has to undo the override that the first one
  // made.
  SetIni("serial_ports", "COM12", nullptr);
  LoadSerialPortDevices();
  EXPECT_EQ(platform::SerialDevicePath("COM12"), "/dev/ttyS11");

  // Every name of one and two digits is read, without regard to case, and
  // only those; each is undone when its key goes.
  const struct {
    const char* key;
    const char* port;
    // Null marks a key that the loader must pass over; it is still written to the ini, with
    // /dev/never as its value.
    const char* device;
  } keys[] = {{"COM1", "COM1", "/dev/a1"},    {"com9", "COM9", "/dev/a9"},    {"Com10", "COM10", "/dev/a10"},
              {"COM19", "COM19", "/dev/a19"}, {"COM20", "COM20", "/dev/a20"}, {"COM99", "COM99", "/dev/a99"},
              {"COM100", "COM100", nullptr},  {"COM01", "COM1", nullptr},     {"COM", "COM0", nullptr}};
  for (const auto& k : keys) SetIni("serial_ports", k.key, k.device != nullptr ? k.device : "/dev/never");
  LoadSerialPortDevices();
  for (const auto& k : keys) {
    // COM01 names the same port as the first row, so finding /dev/a1 at COM1 also shows that COM01
    // was not read in its place.
    if (k.device != nullptr) EXPECT_EQ(platform::SerialDevicePath(k.port), k.device) << k.key;
  }
  // COM2 and COM11 share digits with names that have keys, such as COM20 and COM1, and must not
  // pick up their devices.
  EXPECT_EQ(platform::SerialDevicePath("COM2"), "/dev/ttyS1");
  EXPECT_EQ(platform::SerialDevicePath("COM11"), "/dev/ttyS10");
  for (const auto& k : keys) SetIni("serial_ports", k.key, nullptr);
  LoadSerialPortDevices();
  EXPECT_EQ(platform::SerialDevicePath("COM99"), "/dev/ttyS98");
  EXPECT_EQ(platform::SerialDevicePath("COM10"), "/dev/ttyS9");
}

TEST_F(ChannelPortsTest, LostPortIsReopenedByTheReceivePath) {
  // Held by pointer so that the test can destroy the terminal midway.
  auto pty = std::make_unique<SerialPty>();
  platform::SetSerialDeviceOverride("COM3", pty->Path());
  Port(1, kChannelNq4100Serial, "COM3");
  OpenChannelPorts(1, 0);
  const auto first = ChannelPort(1);
  ASSERT_NE(first, nullptr);
  // The name leads to the new terminal before the old one goes, so the reopening finds a live
  // device.
  auto replacement = std::make_unique<SerialPty>();
  platform::SetSerialDeviceOverride("COM3", replacement->Path());
  pty.reset();  // the device goes away
  ReadSerialPort(1);
  const auto second = ChannelPort(1);
  ASSERT_NE(second, nullptr);
  // The first port is still held here, so its address cannot be used again and a different pointer
  // proves a new object.
  EXPECT_NE(second.get(), first.get());
}

TEST_F(ChannelPortsTest, SerialReadTakesOnlyWhatTheRingHoldsAndLeavesTheRestWaiting) {
  SerialPty pty("COM3");
  Port(0, kChannelNq4100Serial, "COM3");
  OpenChannelPorts(0, 0);
  ASSERT_NE(ChannelPort(0), nullptr);
  // The ring holds kReceiveRingSize - 1 bytes at most, and the filler takes ten fewer than that.
  const std::string filler(kReceiveRingSize - 11, 'n');  // room for 10 more bytes
  ASSERT_TRUE(AppendToReceiveRing(0, reinterpret_cast<const uint8_t*>(filler.data()), static_cast<uint32_t>(filler.size())));
  const std::string frame = "BEG" + std::string(40, 'x') + "END";
  ASSERT_TRUE(pty.Write(frame.data(), frame.size()));
  struct pollfd ready{pty.slave(), POLLIN, 0};
  // Bytes may take a moment to cross the terminal, so the test waits up to five seconds before it
  // counts them.
  ASSERT_EQ(poll(&ready, 1, 5000), 1);
  // 3 for BEG, 40 for the body and 3 for END.
  ASSERT_EQ(ChannelPort(0)->BytesWaiting(), 46);

  ReadSerialPort(0);
  EXPECT_EQ(ReceiveRingUsed(0), kReceiveRingSize - 1);
  // Of the 46 bytes, 10 filled the ring and 36 stay at the port.
  EXPECT_EQ(ChannelPort(0)->BytesWaiting(), 36);
  ReadSerialPort(0);  // a full ring: nothing read, nothing lost
  EXPECT_EQ(ChannelPort(0)->BytesWaiting(), 36);
  EXPECT_NE(ErrorLog().find("receive ring 0 full"), std::string::npos);

  uint32_t length = 0;
  EXPECT_EQ(ScanLinkFrame(&length, 0), -1);  // the ring is read; the frame is not complete yet
  // The scan has made room, so the other 36 bytes fit now and complete a frame that arrived in two
  // reads.
  ReadSerialPort(0);
  ASSERT_EQ(ScanLinkFrame(&length, 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ChannelFrameBuffer[0]), length), std::string(40, 'x'));
}

TEST_F(ChannelPortsTest, MainWindowStateFollowsTheChannels) {
  SetChannel(0, kChannelNq4100Serial);
  SetChannel(1, kChannelCvnModem);
  statusTexts_.clear();
  std::vector<std::pair<int, int>> icons;
  // The fixture's status bar gives way to one that keeps the icon messages.
  platform::DestroyWindowHandle(statusBar_);
  statusBar_ = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == SB_SETICON) icons.emplace_back(static_cast<int>(w), static_cast<int>(l));
    return 0;
  });
  MainStatusBar = statusBar_;
  // The menu requests reach the main window by message.
  std::vector<std::string> menus;
  const HWND mainWindow = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == kEnableMenuItemMessage) menus.push_back(std::to_string(w) + "=" + std::to_string(l));
    return 1;
  });
  const HWND savedMain = MainWindow;
  MainWindow = mainWindow;
  RefreshMainWindowState();
  // Part 3 is the IP links' pane, without an icon while no server has an
  // address (in this program only when the IP links are part of it).
  if (!icons.empty() && icons.front().first == 3) {
    EXPECT_EQ(icons.front(), std::make_pair(3, 0));
    icons.erase(icons.begin());
  }
  // kChannelNq4100Serial is not among the modes that light pane 4, so only the modem's pane gets
  // an icon.
  EXPECT_EQ(icons, (std::vector<std::pair<int, int>>{{4, 0}, {5, 0}, {6, kIconModemConnected}}));
  EXPECT_EQ(menus, (std::vector<std::string>{"90=1", "112=0", "161=0", "174=0", "202=0", "209=1", "211=1"}));
  IsClientStation = 1;
  base_->ipServerKind = 1;
  menus.clear();
  RefreshMainWindowState();
  ASSERT_EQ(menus.size(), 7u);
  EXPECT_EQ(menus[0], "90=0");
  // 209 goes off because ipServerKind is 1, while 90 went off because the station is now a client.
  EXPECT_EQ(menus[5], "209=0");
  MainWindow = savedMain;
  platform::DestroyWindowHandle(mainWindow);
  IsClientStation = 0;
}

}  // namespace
}  // namespace link_test
