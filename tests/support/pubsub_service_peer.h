// The publish/subscribe service of the cloud link's tests
// (tests/support/pubsub_service.py) in a child process, on HTTPS with the
// certificate of the HTTPS test peer (whose Trust() the station's clients
// then honour). Records every request; the test delivers messages (in clear,
// or encrypted by the test itself) and can refuse, stall and drop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_socket.h"
#include "tests/support/script_process.h"

namespace testing_support {

class PubSubServicePeer {
 public:
  struct Request {
    std::string method;
    std::string path;  // path and query, as sent
    std::string body;
  };

  // The program's service, started at the first call (the HTTPS test peer too).
  static PubSubServicePeer& Shared();
  ~PubSubServicePeer();

  // "https://127.0.0.1:<port>"
  std::string Origin() const;
  void SetKeys(const std::string& publishKey, const std::string& subscribeKey);
  // Puts a message (a JSON text as the service carries it) on the channel.
  void Deliver(const std::string& channel, const std::string& text);
  void Refuse(int count);
  void Stall(bool on);
  // Holds every subscribe (the first after a start too) while on.
  void HoldSubscribes(bool on);
  void DropSubscribes(int count);
  // Ends every held subscribe unanswered.
  void CloseSubscribes();

  bool Sync(int timeoutMs = kFixtureWaitMs);
  std::vector<Request> Requests();
  void ClearRequests();
  // Waits until a request whose path starts with prefix (and holds part) has
  // arrived; the first such request.
  bool WaitFor(const std::string& prefix, const std::string& part, Request* found = nullptr,
               int timeoutMs = kFixtureWaitMs, size_t count = 1);

 private:
  PubSubServicePeer();
  void Handle(const std::string& line);

  std::mutex mutex_;
  std::condition_variable changed_;
  bool listening_ = false;
  bool gone_ = false;
  uint16_t port_ = 0;
  std::vector<Request> requests_;
  std::unique_ptr<ScriptProcess> script_;
};

}  // namespace testing_support
