/*
 * Finds the user's download folder and starts a desktop command on a file without waiting for it.
 * Each started command gets a detached thread that collects its exit and lowers a running count;
 * WaitForOpenCommands sleeps until that count is zero. One mutex guards both the count and the
 * command set by SetOpenCommand.
 */
#include "platform/desktop_open.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace platform {

namespace {

std::mutex g_lock;
std::condition_variable g_ended;
std::string g_command;
uint32_t g_running = 0;

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable and an empty one read the same to the callers.
  return v != nullptr ? v : "";
}

// The value of XDG_DOWNLOAD_DIR="..." in user-dirs.dirs, with $HOME expanded.
std::string FromUserDirs(const std::string& home) {
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty()) {
    if (home.empty()) return "";
    config = home + "/.config";
  }
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
  while (std::getline(in, line)) {
    if (line.rfind(kKey, 0) != 0) continue;
    std::string value = line.substr(kKey.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // With a home of /home/user, "$HOME/Downloads" gives /home/user/Downloads; substr(5) keeps the
    // slash.
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    return value;
  }
  return "";
}

}  // namespace

std::string DownloadsFolder() {
  const std::string home = Env("HOME");
  std::string folder = Env("XDG_DOWNLOAD_DIR");
  if (folder.empty()) folder = FromUserDirs(home);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Compared after the trailing slashes are cut, so that a value of "$HOME/" also counts as the
  // home folder.
  if (folder.empty() || folder == home || !IsFolder(folder)) return "";
  return folder;
}

std::string OpenCommand() {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_command.empty()) return g_command;
  }
  const std::string env = Env("OSSARY_OPEN_COMMAND");
  return env.empty() ? "xdg-open" : env;
}

void SetOpenCommand(std::string command) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_command = std::move(command);
}

bool OpenWithDefaultAction(const std::string& path) {
  const std::string command = OpenCommand();
  std::vector<char*> argv = {const_cast<char*>(command.c_str()), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, command.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  {
    // Counted before the thread exists; otherwise a quick child could take the unsigned count
    // below zero, to 4294967295.
    std::lock_guard<std::mutex> lock(g_lock);
    ++g_running;
  }
  std::thread([pid] {
    int status = 0;
    // Collects the child, which would otherwise stay a zombie; a signal restarts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(g_lock);
    --g_running;
    g_ended.notify_all();
  }).detach();
  return true;
}

bool WaitForOpenCommands(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(g_lock);
  // The wait releases g_lock, which the child threads need to lower the count; false means the
  // time ran out.
  return g_ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_running == 0; });
}

}  // namespace platform
