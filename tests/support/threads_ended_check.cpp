// Linked into the test programs whose tests leave no thread of their own
// running (ossary_tests). A thread that a module or a fixture left running
// would go on while later tests run (answering their peers, reading their
// state) and while the process exits (using OpenSSL, files and records that
// the exit frees, and so crashing it at random). Here it fails instead, each
// thread named (its name in the system's thread list, where the thread set
// one) with its task id:
// - after each test, every thread but the main one and the shared peers'
//   readers (tests/support/script_process.h) must have ended;
// - after the last test, once the shared peers have ended, every thread but
//   the main one.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/script_process.h"

namespace {

// The threads of the process but the calling one (and the shared peers'
// readers unless asked for): "<name> (task <id>)".
std::vector<std::string> OtherThreads(bool withReaders) {
  std::vector<std::string> out;
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return out;
  const std::string self = std::to_string(::gettid());
  while (const dirent* entry = ::readdir(dir)) {
    const std::string id = entry->d_name;
    if (id == "." || id == ".." || id == self) continue;
    std::string name;
    std::ifstream comm("/proc/self/task/" + id + "/comm");
    if (!comm || !std::getline(comm, name)) continue;  // ended while listed
    if (!withReaders && name == testing_support::kScriptReaderName) continue;
    out.push_back(name + " (task " + id + ")");
  }
  ::closedir(dir);
  return out;
}

// The threads left; a thread just joined can stay listed for a moment, until
// the system has removed it, so look again for a while before calling it left.
std::string ThreadsLeft(bool withReaders) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::vector<std::string> left = OtherThreads(withReaders);
  while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    left = OtherThreads(withReaders);
  }
  std::string names;
  for (const std::string& name : left) names += "\n  " + name;
  return names;
}

class AfterEachTest final : public testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const testing::TestInfo&) override {
    const std::string left = ThreadsLeft(false);
    EXPECT_TRUE(left.empty()) << "threads still running after the test (a stop that does not join, or a "
                                 "fixture that does not stop what it started):"
                              << left;
  }
};

class AfterTheLastTest final : public testing::Environment {
 public:
  void TearDown() override {
    // The peers every test shares (child processes with a reader thread
    // each) end with the program: end them first.
    testing_support::EndScriptProcesses();
    const std::string left = ThreadsLeft(true);
    EXPECT_TRUE(left.empty()) << "threads still running after the last test:" << left;
  }
};

const bool g_registered = [] {
  testing::AddGlobalTestEnvironment(new AfterTheLastTest);
  testing::UnitTest::GetInstance()->listeners().Append(new AfterEachTest);
  return true;
}();

}  // namespace
