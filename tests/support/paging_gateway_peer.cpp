/*
 * Runs a line-based TCP server on one background thread, which accepts a connection, serves it to
 * its end and only then accepts the next. accepted_ rises as soon as a connection is taken, while
 * its lines reach sessions_ when it ends, so a test can tell the two moments apart. Both are
 * guarded by mutex_ and announced through changed_. The wake pipe is watched by both polls and
 * ends the thread when the object is destroyed.
 */
#include "tests/support/paging_gateway_peer.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace testing_support {

PagingGatewayPeer::PagingGatewayPeer(Mode mode) : mode_(mode) {
  listen_ = ListenAt(kAddress, 0, 4, &port_);
  if (listen_ < 0) ADD_FAILURE() << "no listener at " << kAddress;
  if (mode_ == Mode::kRefuse) {
    // The port stays taken but nothing listens: a connect is refused.
    CloseSocket(listen_);
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at = LoopbackAddress(port_);
    inet_pton(AF_INET, kAddress, &at.sin_addr);
    const int on = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) ADD_FAILURE() << "bind";
    // No thread runs in this mode, hence the joinable check in the destructor.
    return;
  }
  thread_ = std::thread([this] { Serve(); });
}

PagingGatewayPeer::~PagingGatewayPeer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  // Both polls wait without a time limit, so the join needs this wake first.
  wake_.Wake();
  if (thread_.joinable()) thread_.join();
  CloseSocket(listen_);
}

std::vector<std::vector<std::string>> PagingGatewayPeer::Sessions() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_;
}

size_t PagingGatewayPeer::Accepted() {
  std::lock_guard<std::mutex> lock(mutex_);
  return accepted_;
}

bool PagingGatewayPeer::WaitForSessions(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return sessions_.size() >= count; });
}

bool PagingGatewayPeer::WaitForAccepted(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return accepted_ >= count; });
}

void PagingGatewayPeer::Serve() {
  for (;;) {
    pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_.readFd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // The wake pipe is not drained here or in Session: a wake that ended Session is still
    // readable, so Serve returns too.
    if ((fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int fd = ::accept(listen_, nullptr, nullptr);
    if (fd < 0) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++accepted_;
    }
    changed_.notify_all();
    Session(fd);
    CloseSocket(fd);
  }
}

void PagingGatewayPeer::Session(int fd) {
  const bool answer = mode_ == Mode::kAnswer;
  if (answer) SendAll(fd, "220 gateway ready\r\n", 19);
  std::vector<std::string> lines;
  std::string pending;
  bool open = true;
  while (open) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_.readFd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if ((fds[1].revents & POLLIN) != 0) break;
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    // One recv may hold part of a line or several: "a\r\nb" records a and keeps b in pending until
    // its own CR LF arrives.
    for (size_t end = pending.find("\r\n"); end != std::string::npos; end = pending.find("\r\n")) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 2);
      lines.push_back(line);
      // Recorded like other lines but not answered; whatever follows it in pending is discarded.
      if (line == "quit") {
        open = false;
        break;
      }
      if (answer) SendAll(fd, "250 ok\r\n", 8);
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reached however the connection ended, so one without a complete line adds an empty list.
    sessions_.push_back(lines);
  }
  changed_.notify_all();
}

}  // namespace testing_support
