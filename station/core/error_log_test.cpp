/*
 * Checks the error log through the files it leaves in a temporary folder, with a fake clock
 * deciding the file name, the time stamp and the age of old logs. The fixture points the log at
 * its own folder before each test. The day of the last cleaning lives in the process and outlasts
 * a test, so the cleaning tests set that day themselves before relying on it.
 */
#include "station/core/error_log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "station/core/missing_service.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_folder.h"

namespace {

// Binary mode keeps each CR LF as written. A file that cannot be opened reads as empty text, so
// the caller's comparison fails instead.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits at CR LF without keeping it: "a\r\nb\r\n" gives two lines. A tail without CR LF counts as
// a line too, so it shows up in the line count.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));  // an unterminated line: a fault
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override { SetErrorLogFolder(folder_.path()); }
  // The empty folder name turns logging off before the temporary folder goes away.
  void TearDown() override { SetErrorLogFolder(""); }
  std::string LogPath(const char* name) const { return platform::JoinPath(folder_.path(), name); }

  testing_support::TempFolder folder_;
  testing_support::FakeClock clock_;
};

TEST_F(ErrorLogTest, WritesDatedFileWithTimeModuleAndLine) {
  clock_.SetLocal(2026, 3, 15, 9, 5, 7);
  LogError("File error", 212, "record_files.cpp");
  EXPECT_EQ(ReadText(LogPath("VarnettLog031526.log")), "[09:05:07] [record_files.cpp, 212] File error\r\n");
}

TEST_F(ErrorLogTest, MidnightSplitsIntoTwoFiles) {
  clock_.SetLocal(2026, 12, 31, 23, 59, 59);
  LogError("before", 1, "m");
  // One second changes day, month and year at once, so the name goes from 123126 to 010127.
  clock_.AdvanceSeconds(1);
  LogError("after", 2, "m");
  EXPECT_EQ(ReadText(LogPath("VarnettLog123126.log")), "[23:59:59] [m, 1] before\r\n");
  EXPECT_EQ(ReadText(LogPath("VarnettLog010127.log")), "[00:00:00] [m, 2] after\r\n");
}

TEST_F(ErrorLogTest, LongMessageIsCutToOneTerminatedLine) {
  clock_.SetLocal(2026, 3, 15, 10, 0, 0);
  LogError(std::string(1000, 'x').c_str(), 7, "mod");
  const std::string text = ReadText(LogPath("VarnettLog031526.log"));
  // The head "[10:00:00] [mod, 7] " takes 20 characters, which leaves 512 - 3 - 20 = 489 for the
  // message. With CR LF the line comes to 511 bytes.
  EXPECT_LT(text.size(), 512u);
  EXPECT_GT(text.size(), 480u);
  ASSERT_EQ(Lines(text).size(), 1u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(ErrorLogTest, ThreadsNeverInterleaveLines) {
  clock_.SetLocal(2026, 3, 15, 10, 0, 0);
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // The message ends in 100 copies of a letter that belongs to this thread alone, which makes
      // a mixed line recognisable.
      const std::string msg = "thread " + std::to_string(t) + std::string(100, 'a' + t);
      for (int i = 0; i < kEach; ++i) LogError(msg.c_str(), i, "worker");
    });
  }
  for (auto& th : threads) th.join();
  const auto lines = Lines(ReadText(LogPath("VarnettLog031526.log")));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEach));
  for (const auto& line : lines) {
    ASSERT_EQ(line.rfind("[10:00:00] [worker, ", 0), 0u) << line;
    // The last character tells which thread wrote the line; the 99 before it must match.
    const char c = line.back();
    EXPECT_EQ(line.substr(line.size() - 100), std::string(100, c)) << line;
  }
}

TEST_F(ErrorLogTest, OldLogsGoAfterThirtyDaysOthersStay) {
  // Files are created now (real time); the fake clock then moves past them.
  const int64_t created = static_cast<int64_t>(::time(nullptr));
  for (const char* name : {"VarnettLog010126.log", "tcp_010126.log", "notes.txt"}) {
    std::ofstream(LogPath(name)) << "x";
  }
  // 29 days is within the 30 that logs are kept. The call also stores this day of the month, so
  // the one two days later passes the once-a-day check.
  clock_.SetUtc(created + 29 * 86400);
  DeleteOldLogs();
  EXPECT_TRUE(platform::FileExists(LogPath("VarnettLog010126.log")));

  clock_.SetUtc(created + 31 * 86400);
  DeleteOldLogs();
  EXPECT_FALSE(platform::FileExists(LogPath("VarnettLog010126.log")));
  EXPECT_FALSE(platform::FileExists(LogPath("tcp_010126.log")));  // every *.log of the folder
  EXPECT_TRUE(platform::FileExists(LogPath("notes.txt")));
}

TEST_F(ErrorLogTest, CleaningRunsOncePerCalendarDay) {
  const int64_t created = static_cast<int64_t>(::time(nullptr));
  clock_.SetUtc(created + 40 * 86400);
  DeleteOldLogs();  // this calendar day's cleaning is done now, whatever ran before
  // Created in real time, the file is already 40 days old to the fake clock, so only the
  // once-a-day check can keep it.
  std::ofstream(LogPath("later.log")) << "x";
  clock_.AdvanceSeconds(1);
  DeleteOldLogs();  // same calendar day: no second cleaning
  EXPECT_TRUE(platform::FileExists(LogPath("later.log")));
  clock_.AdvanceSeconds(86400);
  DeleteOldLogs();
  EXPECT_FALSE(platform::FileExists(LogPath("later.log")));
}

TEST_F(ErrorLogTest, UnwritableFolderLosesLineSilently) {
  // Two levels are missing, and the check below on the upper one shows that logging creates no
  // folders.
  SetErrorLogFolder(platform::JoinPath(folder_.path(), "missing/deeper"));
  LogError("lost", 1, "m");  // must not crash or create anything
  EXPECT_FALSE(platform::FolderExists(platform::JoinPath(folder_.path(), "missing")));
}

// A table slot no owner filled is logged once for the run, not on every call.
TEST_F(ErrorLogTest, MissingServiceIsLoggedOncePerName) {
  clock_.SetLocal(2026, 3, 15, 9, 5, 7);
  // These names belong to this test alone: one already logged earlier in the run would leave no
  // line here.
  LogMissingService("ErrorLogTestServiceA");
  LogMissingService("ErrorLogTestServiceB");
  LogMissingService("ErrorLogTestServiceA");
  const std::vector<std::string> lines = Lines(ReadText(LogPath("VarnettLog031526.log")));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("] service not in this program: ErrorLogTestServiceA"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("] service not in this program: ErrorLogTestServiceB"), std::string::npos) << lines[1];
}

}  // namespace
