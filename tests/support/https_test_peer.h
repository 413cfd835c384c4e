// A real HTTP(S) peer for the clients of outside services
// (tests/support/https_peer.py) in a child process, started once per test
// program on 127.0.0.1 at free ports. Its certificates come from a CA it
// makes with the openssl command; Trust() points the process's trust store
// (SSL_CERT_FILE) at that CA. Each listener records every request (line,
// head, body) and answers from a script of replies, each a list of steps
// (send bytes, hold until a gate opens, close).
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

class HttpsTestPeer {
 public:
  enum class Listener { kTrusted, kUntrusted, kExpired, kWrongName, kPlain };

  struct Step {
    enum class Kind { kSend, kHold, kClose } kind;
    std::string data;  // the bytes of kSend, the gate of kHold
  };
  using Reply = std::vector<Step>;

  struct Request {
    Listener listener;
    std::string line;               // the request line, CR LF included
    std::vector<std::string> head;  // the head lines without their CR LF, in order
    std::string body;
  };

  // "HTTP/1.1 <status line text>" with a Content-Length head and the body.
  static Reply Respond(const std::string& statusLine, const std::string& body = "",
                       const std::string& extraHead = "");
  static Step Send(std::string bytes) { return {Step::Kind::kSend, std::move(bytes)}; }
  static Step Hold(std::string gate) { return {Step::Kind::kHold, std::move(gate)}; }
  static Step Close() { return {Step::Kind::kClose, {}}; }

  // The program's peer, started at the first call; stops the test program
  // when it cannot be started.
  static HttpsTestPeer& Shared();

  uint16_t Port(Listener listener) const;
  // "http(s)://127.0.0.1:<port>" of the listener.
  std::string BaseUrl(Listener listener) const;
  std::string CaFile() const;
  // Sets SSL_CERT_FILE to CaFile() (and clears SSL_CERT_DIR).
  void Trust() const;

  // The next request, of any listener, gets the first queued reply; a
  // request with none queued gets the default reply. Each command holds
  // for every request made after it returns.
  void Queue(const Reply& reply);
  void SetDefault(const Reply& reply);
  // Opens a gate: every connection holding on it goes on, and later holds
  // on it pass.
  void Release(const std::string& gate);
  // Forgets the queued replies, the default reply ("200 OK" again), the
  // gates (held connections go on) and the requests recorded so far.
  void Clear();

  // Waits until everything the peer reported before now has been read.
  bool Sync(int timeoutMs = kFixtureWaitMs);
  bool WaitForRequests(size_t count, int timeoutMs = kFixtureWaitMs);
  // Every request the peer has reported so far (it syncs first, so a request
  // whose answer a client has had is among them).
  std::vector<Request> Requests();

  ~HttpsTestPeer();

 private:
  HttpsTestPeer();
  void Command(const std::string& line);
  void Handle(const std::string& line);

  std::string folder_;
  uint16_t ports_[5] = {};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool listening_ = false;
  bool gone_ = false;
  std::vector<Request> requests_;
  std::unique_ptr<ScriptProcess> script_;  // last: it ends before the state it reports into
};

}  // namespace testing_support
