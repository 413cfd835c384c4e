// The whole program, headless: a fresh station starts, writes its settings
// record and default settings, logs "Startup", refuses a second instance of
// its role, and shuts down in order on SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "tests/support/temp_folder.h"

// Runs the real program as a child process and judges it from outside, by its exit code, its
// captured output and the files it writes. StartOssary forks with a prepared environment, WaitFor
// polls for a condition, and WaitForExit reaps the child or kills it at the time limit. Each
// started process has to be reaped by the test that started it, since nothing here does so on
// destruction. The fixture gives each test its own data root, so a station starts without settings
// from another test.
extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr auto kStartTimeout = 60s;  // generous: sanitizer builds start slowly

std::string ProgramPath() {
  const char* dir = std::getenv("OSSARY_PROGRAM_DIR");
  return platform::JoinPath(dir != nullptr ? dir : ".", "ossary");
}

// Starts ossary headless with its application-data root in appData; its
// standard error goes to errPath.
pid_t StartOssary(const std::string& appData, const std::string& errPath,
                  const std::vector<std::string>& extraEnv = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Inherited values are dropped first; otherwise the name would stand twice in the environment
    // and the child might read the wrong one.
    if (entry.rfind("OSSARY_APPDATA=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
        entry.rfind("OSSARY_AUDIO=", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("OSSARY_APPDATA=" + appData);
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("OSSARY_AUDIO=file");
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  // The pointers refer into the strings of env, so env must be complete by now and must not change
  // until execve has run.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string program = ProgramPath();
  const pid_t pid = fork();
  // The child only makes plain system calls before execve; the strings it needs were all built
  // before the fork.
  if (pid == 0) {
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) {
      dup2(err, STDERR_FILENO);
      // Standard output shares the descriptor and thus the file position, so the two streams do
      // not overwrite each other.
      dup2(err, STDOUT_FILENO);
    }
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), argv, envp.data());
    // Reached only when execve fails. _exit runs no exit handlers and does not flush buffers
    // copied from the test process; 127 is the shell's code for a command that could not be run.
    _exit(127);
  }
  return pid;
}

// Polls until done() holds or the time is up.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // The steady clock keeps the limit right when the system time is changed. The condition is asked
  // before the clock, so it is tried at least once, even with a timeout of zero.
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The exit code, or nullopt when the process did not end in time (it is then killed).
std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  int status = 0;
  // With WNOHANG waitpid gives 0 while the child runs and its id once, when it is reaped. WaitFor
  // stops at that first success, so status is not asked for again.
  const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
  if (!ended) {
    kill(pid, SIGKILL);
    // SIGKILL cannot be ignored, so this blocking wait ends and leaves no zombie behind.
    waitpid(pid, &status, 0);
    return std::nullopt;
  }
  // Death by a signal is reported as shells do: signal 11 gives 139, which cannot be taken for a
  // clean 0.
  return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::optional<int>(128 + WTERMSIG(status));
}

bool FileHoldsUtf16(const std::string& path, std::u16string_view text) {
  std::string bytes;
  // An unreadable file counts as not holding the text, which lets callers poll for a log that does
  // not exist yet.
  if (!platform::ReadWholeFile(path, bytes)) return false;
  const std::string needle(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  return bytes.find(needle) != std::string::npos;
}

std::string ReadText(const std::string& path) {
  std::string text;
  platform::ReadWholeFile(path, text);
  return text;
}

class StartupShutdownTest : public ::testing::Test {
 protected:
  std::string Data(const char* name) const {
    return platform::JoinPath(platform::JoinPath(root_.path(), "Calvorn/Varnett/data"), name);
  }
  testing_support::TempFolder root_;
  testing_support::TempFolder logs_;
};

TEST_F(StartupShutdownTest, FreshServerStationStartsRefusesASecondInstanceAndShutsDownOnSigterm) {
  const pid_t station = StartOssary(root_.path(), logs_.File("first.log"));
  ASSERT_GT(station, 0);
  // All three signs must hold together: the settings record at its full size, the default sound
  // settings and the log entry.
  const bool started = WaitFor(
      [&] {
        return platform::FileSize(Data("base.dat")) == 2399836 && platform::FileExists(Data("sound.ini")) &&
               FileHoldsUtf16(Data("alarmlog.dat"), u"Startup");
      },
      kStartTimeout);
  if (!started) {
    // FAIL returns from the test, so the station has to be killed and reaped before it.
    kill(station, SIGKILL);
    waitpid(station, nullptr, 0);
    FAIL() << "the station did not start:\n" << ReadText(logs_.File("first.log"));
  }
  // The marker default tells a key that was never written from one that holds an empty value.
  EXPECT_EQ(platform::IniString("system", "Watchdog", "<absent>", Data("varnett.ini")), "0");
  EXPECT_EQ(platform::IniString("logging", "system_mode", "<absent>", Data("varnett.ini")), "disabled");
  EXPECT_NE(platform::IniString("sound", "startup", "", Data("sound.ini")).find("startup.wav"), std::string::npos);
  EXPECT_EQ(platform::FileSize(Data("mapping.dat")), 1536);

  // The same data root while the first station still runs makes this the second instance.
  const pid_t second = StartOssary(root_.path(), logs_.File("second.log"));
  ASSERT_GT(second, 0);
  // A timeout gives nullopt, which is unequal to 0, so a second instance that keeps running fails
  // here as well.
  EXPECT_EQ(WaitForExit(second, kStartTimeout), 0);
  EXPECT_NE(ReadText(logs_.File("second.log")).find("Another instance of Varnnett is running on this machine"),
            std::string::npos)
      << ReadText(logs_.File("second.log"));

  ASSERT_EQ(kill(station, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(station, kStartTimeout), 0) << ReadText(logs_.File("first.log"));
  EXPECT_TRUE(FileHoldsUtf16(Data("alarmlog.dat"), u"Shutdown"));
}

TEST_F(StartupShutdownTest, ScreenshotSwitchSavesTheMainWindowAndEndsInOrder) {
  // A station killed mid-write left its temporary file; the start removes it.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  // The child must be reaped: as a zombie its process id would still count as existing. Afterwards
  // the id stands for a process that has ended.
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  ASSERT_TRUE(platform::CreateFolder(Data("")));
  // The name carries the ended process's id: 4321 gives ".rtu.dat.4321-0.tmp".
  const std::string stale = Data((".rtu.dat." + std::to_string(ended) + "-0.tmp").c_str());
  ASSERT_TRUE(platform::WriteFileAtomic(stale, "half a record"));

  const std::string picture = logs_.File("main.png");
  const pid_t station = StartOssary(root_.path(), logs_.File("shot.log"), {"OSSARY_SCREENSHOT=" + picture});
  ASSERT_GT(station, 0);
  // No signal is sent; with the screenshot variable set the station has to end by itself.
  EXPECT_EQ(WaitForExit(station, kStartTimeout), 0) << ReadText(logs_.File("shot.log"));
  std::string png;
  ASSERT_TRUE(platform::ReadWholeFile(picture, png));
  // The eight bytes every PNG file begins with; a shorter file simply compares unequal.
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_TRUE(FileHoldsUtf16(Data("alarmlog.dat"), u"Shutdown"));
  EXPECT_FALSE(platform::FileExists(stale));
}

}  // namespace
