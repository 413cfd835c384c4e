// A paging gateway for the tests: a TCP server on its own loopback address
// that greets each connection, answers every line but "quit" with one reply
// line and records the lines of each connection. It can instead refuse
// connections (nothing listens at its port) or stall (accept, read, never
// answer).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_socket.h"

namespace testing_support {

class PagingGatewayPeer {
 public:
  enum class Mode { kAnswer, kRefuse, kStall };
  explicit PagingGatewayPeer(Mode mode = Mode::kAnswer);
  ~PagingGatewayPeer();
  PagingGatewayPeer(const PagingGatewayPeer&) = delete;
  PagingGatewayPeer& operator=(const PagingGatewayPeer&) = delete;

  static constexpr char kAddress[] = "127.0.9.1";
  uint16_t Port() const { return port_; }
  // The lines of each connection so far (without CR LF), in order; a
  // connection counts once it has ended.
  std::vector<std::vector<std::string>> Sessions();
  // Connections accepted so far (ended or not).
  size_t Accepted();
  bool WaitForSessions(size_t count, int timeoutMs = kFixtureWaitMs);
  bool WaitForAccepted(size_t count, int timeoutMs = kFixtureWaitMs);

 private:
  void Serve();
  void Session(int fd);

  Mode mode_;
  int listen_ = -1;
  uint16_t port_ = 0;
  WakePipe wake_;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<std::string>> sessions_;
  size_t accepted_ = 0;
  std::thread thread_;
};

}  // namespace testing_support
