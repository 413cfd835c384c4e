/*
 * Opens a terminal device under a COM name, sets it to raw mode and moves bytes through it without
 * blocking reads and with a deadline on writes. Names resolve through an override table shared by
 * the whole process under its own mutex. Within a port, mutex_ guards the requested line states,
 * the rate and the write time-out, while reading, writing, flushing and draining run outside it,
 * so a long write does not hold up a line change. DTR and RTS are dropped right after opening and
 * again after the settings are applied, and each speed change puts them back as last requested.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

namespace platform {
namespace {

std::mutex overrideMutex;
// Built on first use. Callers hold overrideMutex for as long as they use the map or an iterator
// into it.
std::map<uint32_t, std::string>& Overrides() {
  static std::map<uint32_t, std::string> map;
  return map;
}

// n of "COMn" (1..99, letters in any case), else 0.
uint32_t ComNumber(std::string_view name) {
  if (name.size() < 4 || name.size() > 5) return 0;
  for (size_t i = 0; i < 3; ++i) {
    // Setting bit 0x20 turns an upper-case ASCII letter into its lower-case form, so "COM", "com"
    // and "Com" all match.
    if ((name[i] | 0x20) != "com"[i]) return 0;
  }
  uint32_t n = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    n = n * 10 + static_cast<uint32_t>(name[i] - '0');
  }
  // A leading zero is refused, so each port has a single number spelling: "COM1" is accepted,
  // "COM01" and "COM0" are not.
  if (name[3] == '0') return 0;
  return n >= 1 && n <= 99 ? n : 0;
}

struct SpeedEntry {
  uint32_t baud;
  speed_t speed;
};
// Searched both ways: SpeedOf turns a rate into the termios constant, and OpenDevice turns the
// device's constant back into a rate. A rate added here becomes available to both.
constexpr SpeedEntry kSpeeds[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},    {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},  {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool SpeedOf(uint32_t baud, speed_t* speed) {
  for (const auto& e : kSpeeds) {
    if (e.baud == baud) {
      *speed = e.speed;
      return true;
    }
  }
  return false;
}

// A device without modem lines (a pseudo-terminal) answers these ioctls with
// ENOTTY or EINVAL; that is no failure for the caller.
bool ModemIoctl(int fd, unsigned long request, int bits) {
  // These requests take a pointer to the bit mask, hence the address of the by-value parameter.
  if (ioctl(fd, request, &bits) == 0) return true;
  return errno == ENOTTY || errno == EINVAL;
}

void DropModemLines(int fd) { ModemIoctl(fd, TIOCMBIC, TIOCM_DTR | TIOCM_RTS); }

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

}  // namespace

std::string SerialDevicePath(std::string_view comName) {
  const uint32_t n = ComNumber(comName);
  if (n == 0) return "";
  {
    std::lock_guard<std::mutex> lock(overrideMutex);
    const auto it = Overrides().find(n);
    // The path is copied into the return value before the lock is released, so a later change of
    // the table cannot touch it.
    if (it != Overrides().end()) return it->second;
  }
  // COM names count from 1 and ttyS devices from 0: "COM3" gives /dev/ttyS2.
  return "/dev/ttyS" + std::to_string(n - 1);
}

bool SetSerialDeviceOverride(std::string_view comName, const std::string& device) {
  const uint32_t n = ComNumber(comName);
  if (n == 0) return false;
  std::lock_guard<std::mutex> lock(overrideMutex);
  if (device.empty()) {
    Overrides().erase(n);
  } else {
    Overrides()[n] = device;
  }
  return true;
}

void ClearSerialDeviceOverrides() {
  std::lock_guard<std::mutex> lock(overrideMutex);
  Overrides().clear();
}

std::unique_ptr<SerialPort> SerialPort::Open(std::string_view comName, std::string* error) {
  const std::string device = SerialDevicePath(comName);
  if (device.empty()) {
    SetError(error, "not a COM port name");
    return nullptr;
  }
  return OpenDevice(device, error);
}

std::unique_ptr<SerialPort> SerialPort::OpenDevice(const std::string& device, std::string* error) {
  int fd;
  do {
    // O_NOCTTY keeps the port from becoming the controlling terminal, O_NONBLOCK keeps the open
    // from waiting for a carrier, and O_CLOEXEC keeps the descriptor, and the lock tied to it, out
    // of programs started later.
    fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetError(error, std::strerror(errno));
    return nullptr;
  }
  // The kernel raised DTR and RTS while opening (unless the port was left at
  // speed 0): drop them before anything else.
  DropModemLines(fd);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd)) {
    ::close(fd);
    SetError(error, "not a terminal device");
    return nullptr;
  }
  // Exclusive: TIOCEXCL refuses further opens (except to privileged
  // processes); the flock refuses them to everyone, this process included.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    SetError(error, "port in use");
    return nullptr;
  }
  ioctl(fd, TIOCEXCL);
  struct termios tio;
  if (tcgetattr(fd, &tio) != 0) {
    ::close(fd);
    SetError(error, std::strerror(errno));
    return nullptr;
  }
  // Raw 8N1 without flow control, keeping the current speed for now. HUPCL
  // drops the lines when the port is closed.
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  // CLOCAL ignores the carrier line, so a peer that does not drive it cannot block the port; CREAD
  // enables the receiver.
  tio.c_cflag |= CS8 | CREAD | CLOCAL | HUPCL;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  // With both at 0 a read returns at once with whatever is there, possibly nothing.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &tio);
  // Repeated after the settings call, so that the lines match dtr_ and rts_, which start false.
  DropModemLines(fd);
  // The constructor is private, so std::make_unique cannot be used here.
  std::unique_ptr<SerialPort> port(new SerialPort(fd, device));
  const speed_t speed = cfgetospeed(&tio);
  // baud_ stays 0 when the speed is not in the table. That includes B0, which the destructor
  // leaves behind, so callers set a rate before using the port.
  for (const auto& e : kSpeeds) {
    if (e.speed == speed) port->baud_ = e.baud;
  }
  return port;
}

SerialPort::SerialPort(int fd, std::string device) : fd_(fd), device_(std::move(device)) {}

SerialPort::~SerialPort() {
  // Leave the port at speed 0: that drops DTR and RTS now, and the next open
  // of the device then does not raise them.
  struct termios tio;
  if (tcgetattr(fd_, &tio) == 0) {
    cfsetospeed(&tio, B0);
    cfsetispeed(&tio, B0);
    tcsetattr(fd_, TCSANOW, &tio);
  }
  DropModemLines(fd_);
  ::close(fd_);
}

bool SerialPort::SetBaudRate(uint32_t baud) {
  speed_t speed;
  // An unlisted rate, 0 included, is refused before the port is touched.
  if (!SpeedOf(baud, &speed)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  struct termios tio;
  if (tcgetattr(fd_, &tio) != 0) return false;
  cfsetospeed(&tio, speed);
  cfsetispeed(&tio, speed);
  const bool ok = tcsetattr(fd_, TCSANOW, &tio) == 0;
  // Leaving speed 0 makes the kernel raise the lines: put them back.
  ApplyModemLines();
  // A failed change keeps the old rate on record, though the lines have been reapplied either way.
  if (ok) baud_ = baud;
  return ok;
}

uint32_t SerialPort::BaudRate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return baud_;
}

// Called with mutex_ held. Each line goes into one of two masks: with DTR requested and RTS not,
// set is TIOCM_DTR and clear is TIOCM_RTS. Clearing comes first, so a line that must be down does
// not wait for the other, and "&& ok" stands after the call so that both requests are made even
// when the first fails.
bool SerialPort::ApplyModemLines() {
  int set = 0;
  int clear = 0;
  (dtr_ ? set : clear) |= TIOCM_DTR;
  (rts_ ? set : clear) |= TIOCM_RTS;
  bool ok = true;
  if (clear != 0) ok = ModemIoctl(fd_, TIOCMBIC, clear) && ok;
  if (set != 0) ok = ModemIoctl(fd_, TIOCMBIS, set) && ok;
  return ok;
}

bool SerialPort::SetDtr(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded before the ioctl, so even a request that fails is applied again at the next
  // SetBaudRate.
  dtr_ = on;
  return ModemIoctl(fd_, on ? TIOCMBIS : TIOCMBIC, TIOCM_DTR);
}

bool SerialPort::SetRts(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  rts_ = on;
  return ModemIoctl(fd_, on ? TIOCMBIS : TIOCMBIC, TIOCM_RTS);
}

bool SerialPort::DtrRequested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dtr_;
}

bool SerialPort::RtsRequested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rts_;
}

int32_t SerialPort::BytesWaiting() {
  int count = 0;
  if (ioctl(fd_, FIONREAD, &count) != 0) return -1;
  // A device that went away (a pseudo-terminal whose other side closed, an
  // unplugged adapter) reports a hang-up.
  struct pollfd p{fd_, POLLIN, 0};
  // A hang-up counts only once the input is empty: with 5 bytes left the result is 5, and -1
  // follows after they have been read.
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && count == 0) return -1;
  return count;
}

int32_t SerialPort::OutputQueued() {
  int count = 0;
  if (ioctl(fd_, TIOCOUTQ, &count) != 0) return -1;
  return count;
}

int32_t SerialPort::Read(uint8_t* buffer, uint32_t max) {
  if (max == 0) return 0;
  ssize_t n;
  do {
    n = ::read(fd_, buffer, max);
  } while (n < 0 && errno == EINTR);
  // No data on a non-blocking descriptor is reported as an error by read, but is an ordinary 0 to
  // the caller.
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  return static_cast<int32_t>(n);
}

int32_t SerialPort::Write(const uint8_t* data, uint32_t length) {
  uint32_t timeoutMs;
  {
    // The time-out is copied so that the lock is not held while waiting; a change made meanwhile
    // applies to the next Write.
    std::lock_guard<std::mutex> lock(mutex_);
    timeoutMs = writeTimeoutMs_;
  }
  // One deadline covers the whole buffer and does not restart with progress. The steady clock
  // keeps it unaffected by changes of the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  uint32_t done = 0;
  while (done < length) {
    // The kernel may take only a part: if 400 of 1000 bytes go in, the next round offers the
    // remaining 600 from data + 400.
    const ssize_t n = ::write(fd_, data + done, length - done);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Bytes already accepted are reported in preference to the error, so -1 means that nothing was
    // written.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return done > 0 ? static_cast<int32_t>(done) : -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Looked at only when there was no room, so even a time-out of 0 writes what fits at once.
    if (left.count() <= 0) break;
    struct pollfd p{fd_, POLLOUT, 0};
    // Waits at most a second at a time, then tries the write again; the cap also keeps the value
    // within int.
    const int r = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return done > 0 ? static_cast<int32_t>(done) : -1;
  }
  return static_cast<int32_t>(done);
}

void SerialPort::SetWriteTimeoutMs(uint32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  writeTimeoutMs_ = ms;
}

void SerialPort::CancelOutput() {
  // Counted before the flush, so a writer that gets room through the flush already finds the new
  // count. Write does not look at it; the caller compares CancelCount between pieces.
  cancels_.fetch_add(1);
  tcflush(fd_, TCOFLUSH);
}

bool SerialPort::Drain() {
  for (;;) {
    // Has no time limit of its own; a signal only restarts the wait.
    if (tcdrain(fd_) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace platform
