/*
 * Runs the mail server script as a child process and turns the lines it reports into logins and
 * mails that a test can wait for and copy. The constructor picks the addresses, starts the script
 * and blocks until it listens. Handle parses each line and stores the result under the mutex, then
 * wakes the waiting calls, which check their own condition again.
 */
#include "tests/support/smtp_server_fixture.h"

#include <gtest/gtest.h>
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

// A final newline adds no empty entry: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// First called inside the fixture's constructor, so this static is complete before the shared
// fixture is and outlives it at exit; the fixture's destructor can still use it.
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
  script_ = std::make_unique<ScriptProcess>(
      "smtp_server.py", std::vector<std::string>{folder_, plain_, authRequired_},
      ScriptProcess::LinesUntilGone([this](const std::string& line) { Handle(line); }, mutex_, changed_, gone_));
  // Waiting releases the mutex, so Handle can set listening_. Watching gone_ too ends the wait
  // early when the script has ended.
  std::unique_lock<std::mutex> lock(mutex_);
  // The server makes its certificates first: allow it a generous start.
  if (!changed_.wait_for(lock, std::chrono::seconds(60), [this] { return listening_ || gone_; }) || !listening_) {
    std::fprintf(stderr, "SMTP server fixture: the server did not start (python3-aiosmtpd installed?)\n");
    std::abort();
  }
}

SmtpServerFixture::~SmtpServerFixture() {
  // The script was given this folder, so it ends before the folder is removed.
  script_.reset();
  CertFolder().reset();
}

std::string SmtpServerFixture::CaFile() const { return platform::JoinPath(folder_, "ca.pem"); }
std::string SmtpServerFixture::OtherCaFile() const { return platform::JoinPath(folder_, "other_ca.pem"); }

// Fields are split at white space, and ReportBytes turns a field back into its bytes. A line of an
// unknown kind or with too few words stores nothing.
void SmtpServerFixture::Handle(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (words[0] == "listening") {
    listening_ = true;
  } else if (words[0] == "auth" && words.size() == 4) {
    logins_.push_back({ReportBytes(words[1]), ReportBytes(words[2]), words[3] == "1"});
  } else if (words[0] == "message" && words.size() >= 5) {
    Mail mail{ReportBytes(words[1]), Lines(ReportBytes(words[2])), ReportBytes(words[3]), {}};
    const size_t parts = std::strtoul(words[4].c_str(), nullptr, 10);
    // Part i takes words 5+3i to 7+3i, so two parts need 11 words; with only 10, the loop keeps
    // the first part and stops.
    for (size_t i = 0; i < parts && 5 + 3 * i + 2 < words.size(); ++i) {
      mail.parts.push_back({ReportBytes(words[5 + 3 * i]), ReportBytes(words[6 + 3 * i]), ReportBytes(words[7 + 3 * i])});
    }
    mails_.push_back(std::move(mail));
  }
  changed_.notify_all();
}

bool SmtpServerFixture::Sync(int timeoutMs) { return script_->Sync(timeoutMs); }

// The count covers all mails since the last Clear, not just those that arrive during the wait.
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

// A report not yet read would still be stored afterwards; call Sync first to leave those behind
// too.
void SmtpServerFixture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  mails_.clear();
  logins_.clear();
}

}  // namespace testing_support
