/*
 * Accepts one client on a loopback port and works through a list of steps on its own thread,
 * recording the lines it reads. A failed step, a hold or a close ends the script early, and the
 * client socket is closed before done_ is set. All waiting for input also watches the wake pipe,
 * so the destructor can stop a silent peer.
 */
#include "tests/support/scripted_socket_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace testing_support {

ScriptedSocketPeer::ScriptedSocketPeer(std::vector<Step> script) : script_(std::move(script)) {
  listenFd_ = BindLoopback(SOCK_STREAM, 0, 1, 0, &port_);
  thread_ = std::thread([this] { Run(); });
}

ScriptedSocketPeer::~ScriptedSocketPeer() {
  wake_.Wake();
  thread_.join();
  CloseSocket(listenFd_);
}

bool ScriptedSocketPeer::WaitDone(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return done_; });
}

std::vector<std::string> ScriptedSocketPeer::Lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void ScriptedSocketPeer::Run() {
  // Waits until fd is readable; false when the fixture is being stopped.
  auto readable = [this](int fd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_.readFd(), POLLIN, 0}};
    while (::poll(p, 2, -1) < 0) {
    }
    // A wake takes precedence over readable data, so stopping does not depend on the client
    // falling quiet.
    return (p[1].revents & POLLIN) == 0;
  };
  int client = -1;
  if (listenFd_ >= 0 && readable(listenFd_)) client = ::accept(listenFd_, nullptr, nullptr);
  std::string pending;
  for (const Step& step : script_) {
    if (client < 0) break;
    bool ok = true;
    switch (step.kind) {
      case Step::kSend:
        ok = SendAll(client, step.bytes.data(), step.bytes.size());
        break;
      case Step::kReadLine: {
        size_t end;
        // One recv may bring several lines or half of one; pending outlives the step, so bytes
        // after the CR LF serve the next kReadLine.
        while (ok && (end = pending.find("\r\n")) == std::string::npos) {
          char buf[512];
          const ssize_t n = readable(client) ? ::recv(client, buf, sizeof buf, 0) : -1;
          if (n <= 0) ok = false;
          else pending.append(buf, static_cast<size_t>(n));
        }
        if (ok) {
          std::lock_guard<std::mutex> lock(mutex_);
          lines_.push_back(pending.substr(0, end));
          pending.erase(0, end + 2);
        }
        break;
      }
      case Step::kHold: {
        char buf[512];
        // Discards what the client sends until it closes, fails or the fixture is stopped.
        while (readable(client) && ::recv(client, buf, sizeof buf, 0) > 0) {
        }
        ok = false;
        break;
      }
      case Step::kClose:
        ok = false;
        break;
    }
    if (!ok) break;
  }
  CloseSocket(client);
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = true;
  changed_.notify_all();
}

}  // namespace testing_support
