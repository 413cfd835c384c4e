/*
 * Creates, feeds and closes IPv4 sockets for test servers. Both binding functions create a
 * descriptor, bind it, listen when it is a stream, and read the assigned port back from the
 * system; a failed bind or listen closes the descriptor and gives -1. The caller owns the returned
 * descriptor and can end it with CloseSocket. WakePipe gives a thread blocked in poll a descriptor
 * that another thread can make readable.
 */
#include "tests/support/loopback_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace testing_support {

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

int ListenAt(const std::string& address, uint16_t port, int backlog, uint16_t* boundPort, int type) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
      (type == SOCK_STREAM && ::listen(fd, backlog) != 0)) {
    ::close(fd);
    return -1;
  }
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  *boundPort = ntohs(a.sin_port);
  return fd;
}

int BindLoopback(int type, uint16_t port, int backlog, int receiveBuffer, uint16_t* boundPort) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::perror("test server socket");
    std::abort();
  }
  // Set before listen, because accepted sockets inherit the buffer size and TCP settles its window
  // scaling during the handshake.
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address = LoopbackAddress(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      (type == SOCK_STREAM && ::listen(fd, backlog) != 0)) {
    ::close(fd);
    return -1;
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (boundPort != nullptr) *boundPort = ntohs(address.sin_port);
  return fd;
}

bool SendAll(int fd, const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (length > 0) {
    const ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

uint16_t FreeLoopbackPort(int type) {
  // Ports 20000 to 31999, from a start that differs between processes, so
  // that test programs running side by side try different ones.
  constexpr unsigned kFirst = 20000;
  constexpr unsigned kCount = 12000;
  // Shared by all calls in the process, so successive calls move on through the range instead of
  // offering the same port again. With pid 1000 the start is 7919000, which leaves 11000 modulo
  // 12000, so the first try is port 31000.
  static std::atomic<unsigned> next{static_cast<unsigned>(::getpid()) * 7919u};
  for (unsigned tries = 0; tries < kCount; ++tries) {
    const auto port = static_cast<uint16_t>(kFirst + next.fetch_add(1) % kCount);
    int fd = BindLoopback(type, port, 1, 0, nullptr);
    if (fd >= 0) {
      CloseSocket(fd);
      return port;
    }
  }
  uint16_t port = 0;
  // Every port of the range was refused, so port 0 lets the system pick one.
  int fd = BindLoopback(type, 0, 1, 0, &port);
  CloseSocket(fd);
  return port;
}

void CloseSocket(int& fd, bool reset) {
  if (fd < 0) return;
  if (reset) {
    // Lingering switched on with a time of zero makes close discard unsent data and send a reset.
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  ::close(fd);
  fd = -1;
}

WakePipe::WakePipe() {
  int fds[2];
  // Non-blocking on both ends: the loop in Drain ends when the pipe is empty, and Wake cannot hang
  // on a full pipe, which is readable already.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("wake pipe");
    std::abort();
  }
  read_ = fds[0];
  write_ = fds[1];
}

WakePipe::~WakePipe() {
  ::close(read_);
  ::close(write_);
}

void WakePipe::Wake() {
  const char byte = 1;
  (void)::write(write_, &byte, 1);
}

void WakePipe::Drain() {
  char drain[64];
  while (::read(read_, drain, sizeof drain) > 0) {
  }
}

}  // namespace testing_support
