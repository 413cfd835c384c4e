#include "tests/support/https_test_peer.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "platform/folders.h"
#include "tests/support/temp_folder.h"

namespace testing_support {

namespace {

// The reply as the peer reads it: a JSON list of steps; gate names are plain words.
std::string ReplyJson(const HttpsTestPeer::Reply& reply) {
  std::string json = "[";
  for (const HttpsTestPeer::Step& step : reply) {
    if (json.size() > 1) json += ",";
    switch (step.kind) {
      case HttpsTestPeer::Step::Kind::kSend: json += "[\"send\",\"" + ReportBase64(step.data) + "\"]"; break;
      case HttpsTestPeer::Step::Kind::kHold: json += "[\"hold\",\"" + step.data + "\"]"; break;
      case HttpsTestPeer::Step::Kind::kClose: json += "[\"close\"]"; break;
    }
  }
  return json + "]";
}

HttpsTestPeer::Listener ListenerNamed(const std::string& name) {
  if (name == "untrusted") return HttpsTestPeer::Listener::kUntrusted;
  if (name == "expired") return HttpsTestPeer::Listener::kExpired;
  if (name == "wrongname") return HttpsTestPeer::Listener::kWrongName;
  if (name == "plain") return HttpsTestPeer::Listener::kPlain;
  return HttpsTestPeer::Listener::kTrusted;
}

std::unique_ptr<TempFolder>& CertFolder() {
  static std::unique_ptr<TempFolder> folder;
  return folder;
}

}  // namespace

HttpsTestPeer::Reply HttpsTestPeer::Respond(const std::string& statusLine, const std::string& body,
                                            const std::string& extraHead) {
  return {Send("HTTP/1.1 " + statusLine + "\r\n" + extraHead + "Content-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body)};
}

HttpsTestPeer& HttpsTestPeer::Shared() {
  static HttpsTestPeer peer;
  return peer;
}

HttpsTestPeer::HttpsTestPeer() {
  CertFolder() = std::make_unique<TempFolder>();
  folder_ = CertFolder()->path();
  script_ = std::make_unique<ScriptProcess>(
      "https_peer.py", std::vector<std::string>{folder_},
      ScriptProcess::LinesUntilGone([this](const std::string& line) { Handle(line); }, mutex_, changed_, gone_));
  std::unique_lock<std::mutex> lock(mutex_);
  // The peer makes its certificates first: allow it a generous start.
  if (!changed_.wait_for(lock, std::chrono::seconds(60), [this] { return listening_ || gone_; }) || !listening_) {
    std::fprintf(stderr, "HTTPS test peer: the peer did not start (python3 and openssl installed?)\n");
    std::abort();
  }
}

HttpsTestPeer::~HttpsTestPeer() {
  script_.reset();
  CertFolder().reset();
}

uint16_t HttpsTestPeer::Port(Listener listener) const { return ports_[static_cast<int>(listener)]; }

std::string HttpsTestPeer::BaseUrl(Listener listener) const {
  return std::string(listener == Listener::kPlain ? "http" : "https") + "://127.0.0.1:" +
         std::to_string(Port(listener));
}

std::string HttpsTestPeer::CaFile() const { return platform::JoinPath(folder_, "ca.pem"); }

void HttpsTestPeer::Trust() const {
  ::setenv("SSL_CERT_FILE", CaFile().c_str(), 1);
  ::unsetenv("SSL_CERT_DIR");
}

void HttpsTestPeer::Command(const std::string& line) { script_->Command(line); }

// The peer takes commands on its own thread, apart from its listeners: each
// waits until the peer has taken it, so that a request the test makes next
// cannot reach a listener first.
void HttpsTestPeer::Queue(const Reply& reply) {
  Command("queue " + ReportBase64(ReplyJson(reply)));
  Sync();
}
void HttpsTestPeer::SetDefault(const Reply& reply) {
  Command("default " + ReportBase64(ReplyJson(reply)));
  Sync();
}
void HttpsTestPeer::Release(const std::string& gate) {
  Command("release " + gate);
  Sync();
}

void HttpsTestPeer::Clear() {
  Command("clear");
  Sync();
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

void HttpsTestPeer::Handle(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (words[0] == "listening" && words.size() == 6) {
    for (size_t i = 0; i < 5; ++i) ports_[i] = static_cast<uint16_t>(std::strtoul(words[i + 1].c_str(), nullptr, 10));
    listening_ = true;
  } else if (words[0] == "request" && words.size() == 5) {
    Request request{ListenerNamed(words[1]), ReportBytes(words[2]), {}, ReportBytes(words[4])};
    std::istringstream head(ReportBytes(words[3]));
    for (std::string h; std::getline(head, h);) {
      if (!h.empty() && h.back() == '\r') h.pop_back();
      request.head.push_back(h);
    }
    requests_.push_back(std::move(request));
  }
  changed_.notify_all();
}

bool HttpsTestPeer::Sync(int timeoutMs) { return script_->Sync(timeoutMs); }

bool HttpsTestPeer::WaitForRequests(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return requests_.size() >= count || gone_; }) &&
         requests_.size() >= count;
}

std::vector<HttpsTestPeer::Request> HttpsTestPeer::Requests() {
  // The peer reports a request before it answers it, but the report reaches
  // this process on the reader thread: a client that has had its answer may
  // look here before that thread has taken the report.
  Sync();
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

}  // namespace testing_support
