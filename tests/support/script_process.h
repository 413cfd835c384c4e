// A helper script of the tests (python3 <script> <args>) in a child process
// that ends with the test program: commands go to its standard input, one a
// line; each line of its standard output is handed to a callback on a reader
// thread. Sync sends "ping <n>" and waits for the script's "pong <n>", which
// it answers once it has done every earlier command.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_socket.h"

namespace testing_support {

// Base64 of bytes, and the bytes of a base64 report field ("-" is empty):
// the scripts' reports carry their fields so.
std::string ReportBase64(const std::string& bytes);
std::string ReportBytes(const std::string& field);

// The name of the reader threads in the system's thread list.
inline constexpr const char* kScriptReaderName = "script reader";

class ScriptProcess {
 public:
  // Called with each report line (pong lines excepted), and with null once
  // the script's output has ended.
  using ReportHandler = std::function<void(const std::string* line)>;

  // Hands each line to onLine; at the end sets gone under mutex and wakes changed.
  static ReportHandler LinesUntilGone(std::function<void(const std::string&)> onLine, std::mutex& mutex,
                                      std::condition_variable& changed, bool& gone);

  // Starts the script of tests/support; stops the test program when no
  // process can be made.
  ScriptProcess(const std::string& scriptName, const std::vector<std::string>& args, ReportHandler onReport);
  // Ends the script (SIGTERM) and waits for it and the reader.
  ~ScriptProcess();
  ScriptProcess(const ScriptProcess&) = delete;
  ScriptProcess& operator=(const ScriptProcess&) = delete;

  // Ends the script (SIGTERM) and waits for it and the reader; commands fail
  // from then on.
  void End();

  // One command line (the line end is added).
  bool Command(const std::string& line);
  // Waits until everything the script reported before now has been handed on.
  bool Sync(int timeoutMs = kFixtureWaitMs);

 private:
  void ReadReports();

  ReportHandler onReport_;
  int pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool gone_ = false;
  uint64_t pings_ = 0;
  uint64_t pongs_ = 0;
};

// Ends every script process still running: the test programs' shared peers
// live until the last test has ended, and their readers are joined here
// before the check that no thread is left (tests/support/threads_ended_check.cpp).
void EndScriptProcesses();

}  // namespace testing_support
