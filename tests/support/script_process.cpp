/*
 * Runs a Python helper as a child process joined by two pipes, and converts the base64 fields used
 * in its reports. Commands are written by the calling thread, while a reader thread splits the
 * output into lines, keeps the pongs for Sync and passes the other lines to the handler. Running
 * scripts are also entered in a process-wide set, so that EndScriptProcesses can stop those whose
 * owners still exist.
 */
#include "tests/support/script_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "platform/folders.h"

namespace testing_support {

namespace {

std::mutex g_liveMutex;
std::set<ScriptProcess*>& Live() {
  static std::set<ScriptProcess*> live;
  return live;
}

}  // namespace

std::string ReportBase64(const std::string& bytes) {
  // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock writes:
  // 4 bytes need 9 places, and the resize then leaves 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string ReportBytes(const std::string& field) {
  if (field == "-") return {};
  std::string out(field.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(field.data()), static_cast<int>(field.size()));
  if (n < 0) return {};
  size_t length = static_cast<size_t>(n);
  // EVP_DecodeBlock counts padding as decoded zero bytes, so each '=' takes one off: "TQ=="
  // decodes to 3 bytes, of which 1 is real.
  for (size_t i = field.size(); i > 0 && field[i - 1] == '='; --i) --length;
  out.resize(length);
  return out;
}

ScriptProcess::ReportHandler ScriptProcess::LinesUntilGone(std::function<void(const std::string&)> onLine,
                                                          std::mutex& mutex, std::condition_variable& changed,
                                                          bool& gone) {
  // The handler keeps references to mutex, changed and gone, so these must outlive the reader
  // thread that calls it.
  return [onLine = std::move(onLine), &mutex, &changed, &gone](const std::string* line) {
    if (line != nullptr) {
      onLine(*line);
      return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    gone = true;
    changed.notify_all();
  };
}

ScriptProcess::ScriptProcess(const std::string& scriptName, const std::vector<std::string>& args,
                             ReportHandler onReport)
    : onReport_(std::move(onReport)) {
  int in[2];
  int out[2];
  // Without close-on-exec a script started later would inherit these ends, and the reader would
  // see no end of output while that one lived. The dup2 copies in the child do not carry the flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "%s: no pipe\n", scriptName.c_str());
    std::abort();
  }
  const std::string script = platform::JoinPath(OSSARY_SUPPORT_SOURCE_DIR, scriptName);
  // Built before the fork, since allocating in the child of a threaded program can deadlock. The
  // pointers refer to script and args, which stay alive until exec.
  std::vector<const char*> argv{"python3", script.c_str()};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);
    ::execv("/usr/bin/python3", const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  toChild_ = in[1];
  fromChild_ = out[0];
  reader_ = std::thread([this] { ReadReports(); });
  std::lock_guard<std::mutex> hold(g_liveMutex);
  Live().insert(this);
}

ScriptProcess::~ScriptProcess() {
  {
    // Leaving the set first keeps EndScriptProcesses from reaching an object that is being
    // destroyed.
    std::lock_guard<std::mutex> hold(g_liveMutex);
    Live().erase(this);
  }
  End();
}

// The order matters: the script's death closes its end of the output pipe, which lets the reader
// finish, and fromChild_ is closed only once nobody reads it. Every step resets its member, so the
// destructor can call this again after EndScriptProcesses.
void ScriptProcess::End() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  if (toChild_ >= 0) ::close(toChild_);
  toChild_ = -1;
  if (reader_.joinable()) reader_.join();
  if (fromChild_ >= 0) ::close(fromChild_);
  fromChild_ = -1;
}

void EndScriptProcesses() {
  std::lock_guard<std::mutex> hold(g_liveMutex);
  for (ScriptProcess* script : Live()) script->End();
}

bool ScriptProcess::Command(const std::string& line) {
  if (toChild_ < 0) return false;
  const std::string text = line + "\n";
  return ::write(toChild_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// A read may end in the middle of a line, so the rest waits in pending. The handler runs on this
// thread without mutex_ held; it must not call Sync, whose pong only this thread can read.
void ScriptProcess::ReadReports() {
  pthread_setname_np(pthread_self(), kScriptReaderName);
  std::string pending;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fromChild_, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.rfind("pong ", 0) == 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        pongs_ = std::strtoull(line.c_str() + 5, nullptr, 10);
        changed_.notify_all();
      } else {
        onReport_(&line);
      }
    }
  }
  onReport_(nullptr);
  std::lock_guard<std::mutex> lock(mutex_);
  gone_ = true;
  changed_.notify_all();
}

bool ScriptProcess::Sync(int timeoutMs) {
  uint64_t ping;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ping = ++pings_;
  }
  if (!Command("ping " + std::to_string(ping))) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  // gone_ ends the wait early when the script dies, and the second test then tells that apart from
  // a pong. A higher number also counts, since a later ping is answered after this one.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pongs_ >= ping || gone_; }) &&
         pongs_ >= ping;
}

}  // namespace testing_support
