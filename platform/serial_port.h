// Serial ports of the station under their system names ("COM1" .. "COM99").
//
// Each name maps to a device: COMn -> /dev/ttyS(n-1) by default, or the device
// a setting names for that port (SetSerialDeviceOverride, e.g. /dev/ttyUSB0).
//
// Opening never raises DTR or RTS: DTR keys a radio transmitter. The kernel
// asserts both lines while a tty is opened, and again when a port leaves
// speed 0; the port drops them again at once, before Open or SetBaudRate
// returns, and Close leaves the port at speed 0 so that the next open finds
// the lines down. A port is held exclusively (TIOCEXCL and an flock), so a
// second open of the same device, from this process or another, fails.
//
// Line settings: raw 8 data bits, no parity, one stop bit, no flow control.
// Reads never block. Writes wait for room up to the port's write time-out.
// Every member may be called from any thread; the station serialises writers
// of one port with its keying lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

// The device path of a port name: the override set for it, else
// /dev/ttyS(n-1) for "COMn" (n 1..99, any letter case); "" for a name that is
// not a COM port name.
std::string SerialDevicePath(std::string_view comName);
// Sets (device not empty) or removes (empty) the device of one port name.
// False for a name that is not "COMn" with n 1..99.
bool SetSerialDeviceOverride(std::string_view comName, const std::string& device);
void ClearSerialDeviceOverrides();

class SerialPort {
 public:
  // Opens the device of the port name for reading and writing. Null when the
  // name maps to no device, the device does not exist, is not a terminal, or
  // is already open; error (when given) then says why.
  static std::unique_ptr<SerialPort> Open(std::string_view comName, std::string* error = nullptr);
  // Opens a device path directly (the same rules).
  static std::unique_ptr<SerialPort> OpenDevice(const std::string& device, std::string* error = nullptr);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  const std::string& device() const { return device_; }

  // Raw 8N1 at the given rate, keeping DTR and RTS as they were requested.
  // False for a rate the system does not offer or a failed call.
  bool SetBaudRate(uint32_t baud);
  uint32_t BaudRate() const;

  // Drive the modem lines. A device without modem lines (a pseudo-terminal)
  // keeps the request and reports success.
  bool SetDtr(bool on);
  bool SetRts(bool on);
  // The line states last requested through this port (both false after Open).
  bool DtrRequested() const;
  bool RtsRequested() const;

  // Bytes waiting to be read; -1 when the port's state cannot be read (the
  // device went away).
  int32_t BytesWaiting();
  // Bytes written but not yet sent; -1 when it cannot be read.
  int32_t OutputQueued();
  // Reads at most max bytes that are waiting, without blocking; the count read,
  // 0 when none, -1 on an error.
  int32_t Read(uint8_t* buffer, uint32_t max);
  // Writes all bytes, waiting for room at most the write time-out in all.
  // The count written; fewer (possibly 0) when the time-out passed, -1 on an
  // error.
  int32_t Write(const uint8_t* data, uint32_t length);
  void SetWriteTimeoutMs(uint32_t ms);
  // Drops bytes written but not yet sent, and counts the cancel, so that a
  // writer feeding a long stream in pieces can see it and stop.
  void CancelOutput();
  uint64_t CancelCount() const { return cancels_.load(); }
  // Waits until every byte written has left the line (the transmitter empty).
  // False on an error.
  bool Drain();

 private:
  SerialPort(int fd, std::string device);
  bool ApplyModemLines();

  int fd_;
  std::string device_;
  mutable std::mutex mutex_;
  bool dtr_ = false;
  bool rts_ = false;
  uint32_t baud_ = 0;
  uint32_t writeTimeoutMs_ = 360000;
  std::atomic<uint64_t> cancels_{0};
};

}  // namespace platform
