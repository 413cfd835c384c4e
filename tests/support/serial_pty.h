// A pseudo-terminal standing in for a serial radio or modem port: the station
// opens the device side through a COM name mapped to it, the test talks on the
// other side.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

namespace testing_support {

class SerialPty {
 public:
  // Opens a pseudo-terminal (the test fails when none can be had) and, when a
  // COM name is given, maps that name to its device side.
  explicit SerialPty(const char* comName = nullptr);
  ~SerialPty();
  SerialPty(const SerialPty&) = delete;
  SerialPty& operator=(const SerialPty&) = delete;

  // The device path the station opens.
  std::string Path() const;
  // The output rate the station set on the device.
  speed_t Speed() const;
  // Everything the station wrote, until nothing more comes for quietMs.
  std::string ReadAll(int quietMs = 300);
  // Bytes as if received over the radio; false when not all were written.
  bool Write(const void* bytes, size_t length);

  int master() const { return master_; }
  int slave() const { return slave_; }

 private:
  int master_ = -1;
  int slave_ = -1;
};

}  // namespace testing_support
