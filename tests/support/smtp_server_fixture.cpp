#include "tests/support/smtp_server_fixture.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "platform/folders.h"
#include "tests/support/temp_folder.h"

namespace testing_support {

namespace {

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

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::unique_ptr<TempFolder>& CertFolder() {
  static std::unique_ptr<TempFolder> folder;
  return folder;
}

}  // namespace

SmtpServerFixture& SmtpServerFixture::Shared() {
  static SmtpServerFixture server;
  return server;
}

SmtpServerFixture::SmtpServerFixture() {
  const unsigned id = static_cast<unsigned>(::getpid()) & 0xFFFFu;
  const std::string host = std::to_string(id >> 8) + "." + std::to_string(id & 0xFFu);
  plain_ = "127.25." + host;
  authRequired_ = "127.26." + host;
  CertFolder() = std::make_unique<TempFolder>();
  folder_ = CertFolder()->path();
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "SMTP server fixture: no pipe\n");
    std::abort();
  }
  const std::string script = platform::JoinPath(OSSARY_SUPPORT_SOURCE_DIR, "smtp_server.py");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);
    ::execl("/usr/bin/python3", "python3", script.c_str(), folder_.c_str(), plain_.c_str(), authRequired_.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  toChild_ = in[1];
  fromChild_ = out[0];
  reader_ = std::thread([this] { ReadReports(); });
  std::unique_lock<std::mutex> lock(mutex_);
  // The server makes its certificates first: allow it a generous start.
  if (!changed_.wait_for(lock, std::chrono::seconds(60), [this] { return listening_ || gone_; }) || !listening_) {
    std::fprintf(stderr, "SMTP server fixture: the server did not start (python3-aiosmtpd installed?)\n");
    std::abort();
  }
}

SmtpServerFixture::~SmtpServerFixture() {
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

std::string SmtpServerFixture::CaFile() const { return platform::JoinPath(folder_, "ca.pem"); }
std::string SmtpServerFixture::OtherCaFile() const { return platform::JoinPath(folder_, "other_ca.pem"); }

void SmtpServerFixture::ReadReports() {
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

void SmtpServerFixture::Handle(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (words[0] == "listening") {
    listening_ = true;
  } else if (words[0] == "pong" && words.size() == 2) {
    pongs_ = std::strtoull(words[1].c_str(), nullptr, 10);
  } else if (words[0] == "auth" && words.size() == 4) {
    logins_.push_back({Unbase64(words[1]), Unbase64(words[2]), words[3] == "1"});
  } else if (words[0] == "message" && words.size() >= 5) {
    Mail mail{Unbase64(words[1]), Lines(Unbase64(words[2])), Unbase64(words[3]), {}};
    const size_t parts = std::strtoul(words[4].c_str(), nullptr, 10);
    for (size_t i = 0; i < parts && 5 + 3 * i + 2 < words.size(); ++i) {
      mail.parts.push_back({Unbase64(words[5 + 3 * i]), Unbase64(words[6 + 3 * i]), Unbase64(words[7 + 3 * i])});
    }
    mails_.push_back(std::move(mail));
  }
  changed_.notify_all();
}

bool SmtpServerFixture::Sync(int timeoutMs) {
  uint64_t ping;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ping = ++pings_;
  }
  const std::string line = "ping " + std::to_string(ping) + "\n";
  if (::write(toChild_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pongs_ >= ping || gone_; }) &&
         pongs_ >= ping;
}

bool SmtpServerFixture::WaitForMails(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return mails_.size() >= count; });
}

std::vector<SmtpServerFixture::Mail> SmtpServerFixture::Mails() {
  std::lock_guard<std::mutex> lock(mutex_);
  return mails_;
}

std::vector<SmtpServerFixture::Login> SmtpServerFixture::Logins() {
  std::lock_guard<std::mutex> lock(mutex_);
  return logins_;
}

void SmtpServerFixture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  mails_.clear();
  logins_.clear();
}

}  // namespace testing_support
