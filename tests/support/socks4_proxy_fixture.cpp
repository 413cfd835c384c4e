/*
 * Accepts one client at a time on its own thread, reads and records its connect request, then
 * answers as the mode says and, when granting, copies bytes between client and target. Each wait
 * on a socket also polls the wake pipe, so the destructor can end the thread at any stage. The
 * request list and the flags are shared with the test thread under the mutex.
 */
#include "tests/support/socks4_proxy_fixture.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testing_support {

Socks4ProxyFixture::Socks4ProxyFixture(Mode mode) : mode_(mode) {
  listenFd_ = BindLoopback(SOCK_STREAM, 0, 8, 0, &port_);
  if (listenFd_ < 0) {
    std::perror("socks4 proxy fixture");
    std::abort();
  }
  // Started in the body because the mutex, the condition and the request list are declared after
  // thread_ and must exist before Run uses them.
  thread_ = std::thread([this] { Run(); });
}

Socks4ProxyFixture::~Socks4ProxyFixture() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  // No poll loop reads the pipe empty, so this one wake stays visible to Relay, Serve and Run in
  // turn. The listening socket is closed only after the join, when Run no longer uses it.
  wake_.Wake();
  thread_.join();
  CloseSocket(listenFd_);
}

bool Socks4ProxyFixture::WaitForRequests(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= count; });
}

// Run sets the flag after Serve has returned and the client socket is closed; it stays set for
// later connections.
bool Socks4ProxyFixture::WaitForClientGone(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return clientGone_; });
}

std::vector<Socks4ProxyFixture::Request> Socks4ProxyFixture::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// One connection at a time, served on this thread until it ends or the
// fixture stops.
void Socks4ProxyFixture::Run() {
  for (;;) {
    pollfd fds[2] = {{wake_.readFd(), POLLIN, 0}, {listenFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents != 0) return;
    const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Serve(client);
    int fd = client;
    CloseSocket(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    clientGone_ = true;
    changed_.notify_all();
    if (stop_) return;
  }
}

void Socks4ProxyFixture::Serve(int client) {
  // The request: version, command, port (high byte first), address, user id, 0.
  std::vector<uint8_t> head;
  uint8_t byte = 0;
  // Read byte by byte so that nothing after the request is consumed; those bytes belong to the
  // relay. A close, an error or an overlong user id drops the request unrecorded.
  while (head.size() < 8 || head.back() != 0) {
    pollfd fds[2] = {{wake_.readFd(), POLLIN, 0}, {client, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || fds[0].revents != 0) return;
    if (::recv(client, &byte, 1, 0) != 1 || head.size() > 8 + 255) return;
    head.push_back(byte);
  }
  Request request;
  request.version = head[0];
  request.command = head[1];
  // Bytes 0x1F and 0x90 give port 8080.
  request.port = static_cast<uint16_t>((head[2] << 8) | head[3]);
  // Stays in network order, hence the htonl in the comparison below.
  std::memcpy(&request.address, &head[4], 4);
  request.userId.assign(head.begin() + 8, head.end() - 1);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the reply, so a test also sees requests that are refused or never answered.
    requests_.push_back(request);
    changed_.notify_all();
  }

  // In SOCKS4, 91 in the second byte means refused and 90 granted; the reply starts as a refusal.
  uint8_t reply[8] = {0, 91, 0, 0, 0, 0, 0, 0};
  switch (mode_) {
    case Mode::kSilent: {
      // Holds the connection without a word until the client or the fixture ends it.
      pollfd fds[2] = {{wake_.readFd(), POLLIN, 0}, {client, POLLIN, 0}};
      // Whatever the client sends is read and dropped, so that its close shows up as a read of 0.
      while (::poll(fds, 2, -1) >= 0 && fds[0].revents == 0) {
        if (::recv(client, &byte, 1, 0) <= 0) return;
      }
      return;
    }
    case Mode::kRefuse:
      SendAll(client, reply, sizeof reply);
      return;
    case Mode::kShortReply:
      reply[1] = 90;
      // Says granted but sends only 4 of the 8 bytes.
      SendAll(client, reply, 4);
      return;
    case Mode::kGrant:
      break;
  }
  // Relays only to this machine's loopback address.
  if (request.address.s_addr != htonl(INADDR_LOOPBACK)) {
    SendAll(client, reply, sizeof reply);
    return;
  }
  int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in target = LoopbackAddress(request.port);
  // The target is connected before the grant is sent, so a failed connect can still be answered
  // with a refusal.
  if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    CloseSocket(server);
    SendAll(client, reply, sizeof reply);
    return;
  }
  reply[1] = 90;
  if (SendAll(client, reply, sizeof reply)) Relay(client, server);
  CloseSocket(server);
}

// The end of either side ends the relay in both directions; Serve and Run then close the two
// sockets.
void Socks4ProxyFixture::Relay(int client, int server) {
  uint8_t buffer[16384];
  for (;;) {
    pollfd fds[3] = {{wake_.readFd(), POLLIN, 0}, {client, POLLIN, 0}, {server, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    for (int side = 1; side <= 2; ++side) {
      if (fds[side].revents == 0) continue;
      // Does not block if poll woke for nothing; EAGAIN and EINTR just lead to another poll.
      const ssize_t n = ::recv(fds[side].fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
      if (n > 0 && !SendAll(side == 1 ? server : client, buffer, static_cast<size_t>(n))) return;
    }
  }
}

}  // namespace testing_support
