// A SOCKS4 proxy on 127.0.0.1 for the older IP client library's tests. It
// reads each connect request, records it, and then, as the test chose:
// grants it and relays bytes both ways to the requested address (only
// 127.0.0.1), refuses it, answers with a short reply and closes, or never
// answers at all.
#pragma once

#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_socket.h"

namespace testing_support {

class Socks4ProxyFixture {
 public:
  enum class Mode { kGrant, kRefuse, kShortReply, kSilent };

  struct Request {
    uint8_t version = 0;
    uint8_t command = 0;
    uint16_t port = 0;    // host order
    in_addr address{};
    std::string userId;
  };

  explicit Socks4ProxyFixture(Mode mode = Mode::kGrant);
  ~Socks4ProxyFixture();
  Socks4ProxyFixture(const Socks4ProxyFixture&) = delete;
  Socks4ProxyFixture& operator=(const Socks4ProxyFixture&) = delete;

  uint16_t port() const { return port_; }
  bool WaitForRequests(size_t count, int timeoutMs = kFixtureWaitMs);
  std::vector<Request> Requests();
  // The client closed its connection to the proxy.
  bool WaitForClientGone(int timeoutMs = kFixtureWaitMs);

 private:
  void Run();
  void Serve(int client);
  void Relay(int client, int server);

  const Mode mode_;
  int listenFd_ = -1;
  WakePipe wake_;  // woken once, to stop
  uint16_t port_ = 0;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool clientGone_ = false;
  std::vector<Request> requests_;
};

}  // namespace testing_support
