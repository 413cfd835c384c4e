/*
 * Drives a publish/subscribe service that runs as a child script. The public methods send it text
 * commands, each followed by Sync, and Handle takes the lines it prints. Handle stores the port
 * and the requests under mutex_ and signals changed_, on which the constructor and WaitFor wait.
 */
#include "tests/support/pubsub_service_peer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/support/https_test_peer.h"

namespace testing_support {

PubSubServicePeer& PubSubServicePeer::Shared() {
  static PubSubServicePeer service;
  return service;
}

PubSubServicePeer::PubSubServicePeer() {
  HttpsTestPeer& https = HttpsTestPeer::Shared();
  std::string folder = https.CaFile();
  // The script takes the folder, not the file, so the path must end in "/ca.pem": "/tmp/x/ca.pem"
  // becomes "/tmp/x".
  folder.resize(folder.size() - std::string("/ca.pem").size());
  script_ = std::make_unique<ScriptProcess>(
      "pubsub_service.py", std::vector<std::string>{folder, "127.0.0.1"},
      ScriptProcess::LinesUntilGone([this](const std::string& line) { Handle(line); }, mutex_, changed_, gone_));
  std::unique_lock<std::mutex> lock(mutex_);
  // Origin needs the port that the script reports, so construction does not finish before the
  // "listening" line. The wait also ends when gone_ is set, and listening_ then decides between
  // success and abort.
  if (!changed_.wait_for(lock, std::chrono::seconds(60), [this] { return listening_ || gone_; }) || !listening_) {
    std::fprintf(stderr, "publish/subscribe test service: it did not start\n");
    std::abort();
  }
}

PubSubServicePeer::~PubSubServicePeer() {
  // Comes first because the command needs a running script.
  CloseSubscribes();
  script_.reset();
}

std::string PubSubServicePeer::Origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

void PubSubServicePeer::SetKeys(const std::string& publishKey, const std::string& subscribeKey) {
  script_->Command("keys " + publishKey + " " + subscribeKey);
  Sync();
}

void PubSubServicePeer::Deliver(const std::string& channel, const std::string& text) {
  script_->Command("deliver " + channel + " " + ReportBase64(text));
  Sync();
}

void PubSubServicePeer::Refuse(int count) {
  script_->Command("refuse " + std::to_string(count));
  Sync();
}

void PubSubServicePeer::Stall(bool on) {
  script_->Command(std::string("stall ") + (on ? "on" : "off"));
  Sync();
}

void PubSubServicePeer::HoldSubscribes(bool on) {
  script_->Command(std::string("hold ") + (on ? "on" : "off"));
  Sync();
}

void PubSubServicePeer::DropSubscribes(int count) {
  script_->Command("drop " + std::to_string(count));
  Sync();
}

void PubSubServicePeer::CloseSubscribes() {
  script_->Command("close");
  Sync();
}

bool PubSubServicePeer::Sync(int timeoutMs) { return script_->Sync(timeoutMs); }

void PubSubServicePeer::Handle(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // A line with another first word or word count stores nothing, though it still wakes the
  // waiters.
  if (words[0] == "listening" && words.size() == 2) {
    port_ = static_cast<uint16_t>(std::strtoul(words[1].c_str(), nullptr, 10));
    listening_ = true;
  } else if (words[0] == "request" && words.size() == 4) {
    requests_.push_back({ReportBytes(words[1]), ReportBytes(words[2]), ReportBytes(words[3])});
  }
  changed_.notify_all();
}

std::vector<PubSubServicePeer::Request> PubSubServicePeer::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void PubSubServicePeer::ClearRequests() {
  // Sync runs before the lock is taken, because Handle needs mutex_ to store the lines that come
  // in meanwhile.
  Sync();
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

// Counts matches from the oldest kept request on, so requests from before the call count too. With
// count 2 and the paths /a, /b, /a, the prefix /a finds the third request. A count of 0 is never
// met, as the first comparison is already with 1.
bool PubSubServicePeer::WaitFor(const std::string& prefix, const std::string& part, Request* found, int timeoutMs,
                                size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto match = [&] {
    size_t n = 0;
    for (const Request& r : requests_) {
      // rfind from position 0 can match only at the start, which makes it a prefix test.
      if (r.path.rfind(prefix, 0) == 0 && (part.empty() || r.path.find(part) != std::string::npos ||
                                           r.body.find(part) != std::string::npos)) {
        if (++n == count) {
          if (found != nullptr) *found = r;
          return true;
        }
      }
    }
    return false;
  };
  // match runs again because gone_ may have ended the wait; a request recorded before that still
  // counts as found.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return match() || gone_; }) && match();
}

}  // namespace testing_support
