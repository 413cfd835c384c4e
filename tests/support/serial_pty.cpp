/*
 * Gives tests a pseudo-terminal in place of a serial device: the code under test opens the slave
 * by path or through the COM name override, and the test reads and writes the master. The slave is
 * also kept open here, so the master does not report a hang-up whenever that code closes its port.
 */
#include "tests/support/serial_pty.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include "platform/serial_port.h"

namespace testing_support {

SerialPty::SerialPty(const char* comName) {
  EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
  if (comName != nullptr && slave_ >= 0) {
    EXPECT_TRUE(platform::SetSerialDeviceOverride(comName, Path()));
  }
}

SerialPty::~SerialPty() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

std::string SerialPty::Path() const {
  const char* name = slave_ >= 0 ? ttyname(slave_) : nullptr;
  return name != nullptr ? name : "";
}

speed_t SerialPty::Speed() const {
  // Line settings belong to the terminal, not the descriptor, so this sees the speed set through
  // another open of the slave.
  struct termios tio {};
  tcgetattr(slave_, &tio);
  return cfgetospeed(&tio);
}

std::string SerialPty::ReadAll(int quietMs) {
  std::string out;
  for (;;) {
    struct pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, quietMs) <= 0) break;
    char buf[512];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

bool SerialPty::Write(const void* bytes, size_t length) {
  return write(master_, bytes, length) == static_cast<ssize_t>(length);
}

}  // namespace testing_support
