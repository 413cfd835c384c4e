// A TCP peer on 127.0.0.1 that plays a fixed script to the first client that
// connects: send bytes, read one CR LF line, hold the connection until the
// client closes it, or close. It plays what no real server does (split or
// endless lines, silence) and records the lines it read.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_socket.h"

namespace testing_support {

class ScriptedSocketPeer {
 public:
  struct Step {
    enum Kind { kSend, kReadLine, kHold, kClose } kind;
    std::string bytes;  // kSend
  };
  static Step Send(std::string bytes) { return {Step::kSend, std::move(bytes)}; }
  static Step ReadLine() { return {Step::kReadLine, {}}; }
  static Step Hold() { return {Step::kHold, {}}; }
  static Step Close() { return {Step::kClose, {}}; }

  explicit ScriptedSocketPeer(std::vector<Step> script);
  ~ScriptedSocketPeer();
  ScriptedSocketPeer(const ScriptedSocketPeer&) = delete;
  ScriptedSocketPeer& operator=(const ScriptedSocketPeer&) = delete;

  uint16_t port() const { return port_; }
  // The script has run to its end (or the client went away first).
  bool WaitDone(int timeoutMs = kFixtureWaitMs);
  // The lines read so far, without their CR LF.
  std::vector<std::string> Lines();

 private:
  void Run();

  const std::vector<Step> script_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  WakePipe wake_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::vector<std::string> lines_;
};

}  // namespace testing_support
