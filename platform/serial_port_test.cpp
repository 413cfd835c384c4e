/*
 * Exercises the serial port code against a pseudo-terminal, so that no hardware is needed. The
 * fixture opens a master and slave pair and maps COM7 to the slave's path; each of its tests opens
 * COM7 and then uses the master, or the slave's settings, to see what the port did. The name
 * overrides outlive a single test, so TearDown clears them and the mapping test begins by clearing
 * them. The mapping test and the last one need no pseudo-terminal.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace platform {
namespace {

// A pseudo-terminal standing in for a serial device: the port opens the
// slave side through a COM name mapped to it; the test talks on the master.
class PtySerial : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    slavePath_ = ttyname(slave_);
    // Keep the slave open here too so that the master does not see a hang-up
    // between the tests' opens; the port under test opens it separately.
    ASSERT_TRUE(SetSerialDeviceOverride("COM7", slavePath_));
  }
  void TearDown() override {
    ClearSerialDeviceOverrides();
    if (master_ >= 0) close(master_);
    close(slave_);
  }
  // Gathers bytes until expected have come. A silence of 2 seconds or a failed read ends it early
  // with what has arrived, so a lost byte shows as a failed comparison and not as a hang.
  std::string ReadMaster(size_t expected) {
    std::string out;
    while (out.size() < expected) {
      struct pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      char buf[256];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  // -1 means there is nothing to close. The lost-device test closes the master itself and sets
  // this, so that TearDown does not close the same number twice.
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

TEST(SerialDevicePathTest, MapsComNamesToDevices) {
  ClearSerialDeviceOverrides();
  EXPECT_EQ(SerialDevicePath("COM1"), "/dev/ttyS0");
  // Case does not matter, and the device number is one below the COM number: COM12 gives ttyS11.
  EXPECT_EQ(SerialDevicePath("com12"), "/dev/ttyS11");
  EXPECT_EQ(SerialDevicePath("COM99"), "/dev/ttyS98");
  // Numbers outside 1..99, a missing number, another prefix, a leading zero and trailing text must
  // be refused alike by the lookup and by the override.
  for (const char* bad : {"COM0", "COM100", "COM", "LPT1", "COM01", "COM1x", ""}) {
    EXPECT_EQ(SerialDevicePath(bad), "") << bad;
    EXPECT_FALSE(SetSerialDeviceOverride(bad, "/dev/null")) << bad;
  }
  ASSERT_TRUE(SetSerialDeviceOverride("COM3", "/dev/ttyUSB0"));
  EXPECT_EQ(SerialDevicePath("Com3"), "/dev/ttyUSB0");
  // An empty path takes the override away, so COM3 falls back to ttyS2.
  ASSERT_TRUE(SetSerialDeviceOverride("COM3", ""));
  EXPECT_EQ(SerialDevicePath("COM3"), "/dev/ttyS2");
}

TEST_F(PtySerial, OpensWithoutRaisingModemLinesAndSetsRate) {
  std::string error;
  auto port = SerialPort::Open("COM7", &error);
  ASSERT_NE(port, nullptr) << error;
  EXPECT_EQ(port->device(), slavePath_);
  EXPECT_FALSE(port->DtrRequested());
  EXPECT_FALSE(port->RtsRequested());
  ASSERT_TRUE(port->SetBaudRate(19200));
  EXPECT_FALSE(port->DtrRequested());
  EXPECT_EQ(port->BaudRate(), 19200u);
  struct termios tio;
  // Terminal settings belong to the device and not to a descriptor, so the fixture's own slave
  // descriptor shows what the port has set.
  ASSERT_EQ(tcgetattr(slave_, &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // No parity, one stop bit and no hardware flow control.
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_FALSE(port->SetBaudRate(12345));
  EXPECT_TRUE(port->SetDtr(true));
  EXPECT_TRUE(port->SetRts(true));
  EXPECT_TRUE(port->DtrRequested());
  EXPECT_TRUE(port->RtsRequested());
}

TEST_F(PtySerial, SecondOpenOfTheSameDeviceFails) {
  auto first = SerialPort::Open("COM7");
  ASSERT_NE(first, nullptr);
  // A second name for the same slave: the refusal has to come from the device being in use, not
  // from the COM name.
  ASSERT_TRUE(SetSerialDeviceOverride("COM8", slavePath_));
  std::string error;
  EXPECT_EQ(SerialPort::Open("COM8", &error), nullptr);
  EXPECT_FALSE(error.empty());
  first.reset();
  EXPECT_NE(SerialPort::Open("COM8"), nullptr);
}

TEST_F(PtySerial, BytesTravelBothWays) {
  auto port = SerialPort::Open("COM7");
  ASSERT_NE(port, nullptr);
  // The literal is split because a hex escape takes every hex digit after it: \x03 followed
  // directly by E would be read as \x03E.
  const std::string out = "BEG\x01\x02\x03" "END";
  EXPECT_EQ(port->Write(reinterpret_cast<const uint8_t*>(out.data()), static_cast<uint32_t>(out.size())),
            static_cast<int32_t>(out.size()));
  EXPECT_EQ(ReadMaster(out.size()), out);
  EXPECT_GE(port->OutputQueued(), 0);

  uint8_t buf[16];
  EXPECT_EQ(port->Read(buf, sizeof buf), 0);  // nothing waiting: no block
  // There is no newline in these bytes, so they become readable only if the port has taken the
  // terminal out of line-by-line input.
  ASSERT_EQ(write(master_, "hello", 5), 5);
  struct pollfd p{slave_, POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 2000), 0);
  EXPECT_EQ(port->BytesWaiting(), 5);
  EXPECT_EQ(port->Read(buf, 3), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "hel");
  // Asks for 16 bytes and gets the 2 that are left, "lo".
  EXPECT_EQ(port->Read(buf, sizeof buf), 2);
}

TEST_F(PtySerial, LostDeviceReportsAnUnreadableState) {
  auto port = SerialPort::Open("COM7");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->BytesWaiting(), 0);
  // Closing the master hangs up the slave. The port must then report -1, distinct from the 0 of a
  // line that is merely quiet.
  close(master_);
  master_ = -1;
  EXPECT_EQ(port->BytesWaiting(), -1);
}

TEST_F(PtySerial, WriteGivesUpAfterItsTimeOut) {
  auto port = SerialPort::Open("COM7");
  ASSERT_NE(port, nullptr);
  port->SetWriteTimeoutMs(20);
  // Nobody reads the master: the terminal's buffers fill and the write stops.
  std::vector<uint8_t> big(1 << 20, 0x55);
  // Of the 1,048,576 bytes only a part fits, so the result is a short count and not an error.
  const int32_t n = port->Write(big.data(), static_cast<uint32_t>(big.size()));
  EXPECT_GE(n, 0);
  EXPECT_LT(n, static_cast<int32_t>(big.size()));
  port->CancelOutput();
}

TEST_F(PtySerial, CancelsAreCountedAndADrainReturns) {
  auto port = SerialPort::Open("COM7");
  ASSERT_NE(port, nullptr);
  const uint8_t bytes[3] = {1, 2, 3};
  ASSERT_EQ(port->Write(bytes, 3), 3);
  EXPECT_TRUE(port->Drain());
  EXPECT_EQ(port->CancelCount(), 0u);
  port->CancelOutput();
  port->CancelOutput();
  EXPECT_EQ(port->CancelCount(), 2u);
}

TEST(SerialPortTest, RefusesMissingAndNonTerminalDevices) {
  std::string error;
  EXPECT_EQ(SerialPort::OpenDevice("/nonexistent/ttyS0", &error), nullptr);
  EXPECT_FALSE(error.empty());
  testing_support::TempFolder folder;
  const std::string file = folder.File("plain");
  const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  // The file exists and can be opened, so the refusal must come from its not being a terminal.
  EXPECT_EQ(SerialPort::OpenDevice(file, &error), nullptr);
  EXPECT_EQ(SerialPort::Open("LPT1", &error), nullptr);
}

}  // namespace
}  // namespace platform
