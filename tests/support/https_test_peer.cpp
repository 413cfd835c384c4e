#include "tests/support/https_test_peer.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "platform/folders.h"
#include "tests/support/temp_folder.h"

namespace testing_support {

namespace {

std::string Base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Unbase64(const std::string& text) {
  if (text == "-") return {};
  std::string out(text.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  size_t length = static_cast<size_t>(n);
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --length;
  out.resize(length);
  return out;
}

// The reply as the peer reads it: a JSON list of steps; gate names are plain words.
std::string ReplyJson(const HttpsTestPeer::Reply& reply) {
  std::string json = "[";
  for (const HttpsTestPeer::Step& step : reply) {
    if (json.size() > 1) json += ",";
    switch (step.kind) {
      case HttpsTestPeer::Step::Kind::kSend: json += "[\"send\",\"" + Base64(step.data) + "\"]"; break;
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
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "HTTPS test peer: no pipe\n");
    std::abort();
  }
  const std::string script = platform::JoinPath(OSSARY_SUPPORT_SOURCE_DIR, "https_peer.py");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);
    ::execl("/usr/bin/python3", "python3", script.c_str(), folder_.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  toChild_ = in[1];
  fromChild_ = out[0];
  reader_ = std::thread([this] { ReadReports(); });
  std::unique_lock<std::mutex> lock(mutex_);
  // The peer makes its certificates first: allow it a generous start.
  if (!changed_.wait_for(lock, std::chrono::seconds(60), [this] { return listening_ || gone_; }) || !listening_) {
    std::fprintf(stderr, "HTTPS test peer: the peer did not start (python3 and openssl installed?)\n");
    std::abort();
  }
}

HttpsTestPeer::~HttpsTestPeer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (toChild_ >= 0) ::close(toChild_);
  if (reader_.joinable()) reader_.join();
  if (fromChild_ >= 0) ::close(fromChild_);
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

void HttpsTestPeer::Command(const std::string& line) {
  const std::string text = line + "\n";
  const ssize_t n = ::write(toChild_, text.data(), text.size());
  (void)n;
}

void HttpsTestPeer::Queue(const Reply& reply) { Command("queue " + Base64(ReplyJson(reply))); }
void HttpsTestPeer::SetDefault(const Reply& reply) { Command("default " + Base64(ReplyJson(reply))); }
void HttpsTestPeer::Release(const std::string& gate) { Command("release " + gate); }

void HttpsTestPeer::Clear() {
  Command("clear");
  Sync();
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

void HttpsTestPeer::ReadReports() {
  std::string pending;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fromChild_, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      Handle(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  gone_ = true;
  changed_.notify_all();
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
  } else if (words[0] == "pong" && words.size() == 2) {
    pongs_ = std::strtoull(words[1].c_str(), nullptr, 10);
  } else if (words[0] == "request" && words.size() == 5) {
    Request request{ListenerNamed(words[1]), Unbase64(words[2]), {}, Unbase64(words[4])};
    std::istringstream head(Unbase64(words[3]));
    for (std::string h; std::getline(head, h);) {
      if (!h.empty() && h.back() == '\r') h.pop_back();
      request.head.push_back(h);
    }
    requests_.push_back(std::move(request));
  }
  changed_.notify_all();
}

bool HttpsTestPeer::Sync(int timeoutMs) {
  uint64_t ping;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ping = ++pings_;
  }
  Command("ping " + std::to_string(ping));
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pongs_ >= ping || gone_; }) &&
         pongs_ >= ping;
}

bool HttpsTestPeer::WaitForRequests(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return requests_.size() >= count || gone_; }) &&
         requests_.size() >= count;
}

std::vector<HttpsTestPeer::Request> HttpsTestPeer::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

}  // namespace testing_support
