// A mass-notification (Plexnote) server for the XML client library's tests:
// listens on TCP 16888 at a loopback address of the test's own, cuts what the
// client sends into documents "<XML>...</XML>" (across reads), records each
// request, and answers by the request's RID (or, without one, its CMD) with
// the replies the test scripted, each in its own write. Raw bytes, silence
// and a close are the test's to send. Waits are real-time with a generous
// limit; nothing sleeps.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/loopback_socket.h"

namespace testing_support {

// A reply document: <XML><DATA><SCMD><RSP><RID>rid</RID>fields</RSP></SCMD></DATA></XML>.
std::string PlexnoteReply(std::string_view rid, std::string_view fields);
// The text of the first element name in a request (raw, as sent), or nullopt.
std::optional<std::string> RequestElement(std::string_view request, std::string_view name);

class MassNotificationServer {
 public:
  static constexpr uint16_t kPort = 16888;

  MassNotificationServer();  // at ProcessLoopbackAddress():16888
  ~MassNotificationServer();
  MassNotificationServer(const MassNotificationServer&) = delete;
  MassNotificationServer& operator=(const MassNotificationServer&) = delete;

  const std::string& address() const { return address_; }

  // The replies sent, in order, each time a request with this RID (or CMD) arrives.
  void Answer(const std::string& rid, std::vector<std::string> replies);
  void ClearAnswers();

  bool WaitForConnections(int count, int timeoutMs = kFixtureWaitMs);
  bool WaitForDisconnect(int timeoutMs = kFixtureWaitMs);
  bool WaitForRequests(size_t count, int timeoutMs = kFixtureWaitMs);
  // The first request with this RID (or CMD) after the first skip of them.
  std::optional<std::string> WaitForRequest(const std::string& rid, size_t skip = 0, int timeoutMs = kFixtureWaitMs);
  std::vector<std::string> Requests();
  size_t CountRequests(const std::string& rid);
  std::string ReceivedBytes();
  // The client's address as the server sees it.
  std::string ClientAddress();

  bool SendRaw(std::string_view bytes);
  void DropConnection();

 private:
  void Run();
  void OnBytes(const char* data, size_t length);  // under mutex_
  static std::string KeyOf(const std::string& request);

  std::string address_;
  int listenFd_ = -1;
  WakePipe wake_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  int clientFd_ = -1;
  bool clientGone_ = false;
  int connections_ = 0;
  std::string clientAddress_;
  std::string received_;
  std::string unparsed_;
  std::vector<std::string> requests_;
  std::map<std::string, std::vector<std::string>> answers_;
};

}  // namespace testing_support
