/*
 * Checks the log by writing entries under a fake clock and comparing the whole day file with the
 * expected text. Each fixture test starts the log again, so the process-wide state points at that
 * test's own temporary folder. The text-cutting helpers need none of this and are tested without
 * the fixture.
 */
#include "libs/ipclient/common/traffic_log.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_folder.h"

namespace ipclient {
namespace {

class TrafficLogTest : public ::testing::Test {
 protected:
  TrafficLogTest() {
    clock_.SetLocal(2026, 3, 7, 9, 5, 4);
    StartClientLog(1);
    SetClientLogLevel(3);
  }
  // The level is shared by the whole process and would otherwise stay at 3 for later tests.
  ~TrafficLogTest() override { SetClientLogLevel(0); }

  std::string Read(const char* name) {
    std::string text;
    platform::ReadWholeFile(platform::JoinPath(ClientLogFolder(), name), text);
    return text;
  }

  // Members are built before the constructor body runs, so the temporary station exists when
  // StartClientLog works out its folder.
  testing_support::TempStation station_;
  testing_support::FakeClock clock_;
};

TEST_F(TrafficLogTest, EntriesOfEachKindInTheDaysFile) {
  EXPECT_EQ(ClientLogFolder(), platform::JoinPath(station_.path(), "Calvorn/Varnett/logs"));
  const uint8_t bytes[] = {0x7E, 0x01, 0xAB};
  LogAt(3, LogKind::kReceived, bytes, sizeof bytes, "10.1.2.3");
  // A length of 0 still writes an entry, with an empty body.
  LogAt(3, LogKind::kSent, bytes, 0, "10.1.2.3");
  LogAt(1, LogKind::kError, "went wrong", "");
  LogAt(2, LogKind::kInfo, "FRClient_Init starting", "host");
  EXPECT_EQ(Read("plexnote_030726.log"),
            "\r\n[09:05:04 RXD 10.1.2.3] 7e01ab"
            "\r\n[09:05:04 TXD 10.1.2.3] "
            "\r\n[09:05:04 ERR ] went wrong"
            "\r\n[09:05:04 INF host] FRClient_Init starting");
}

TEST_F(TrafficLogTest, LevelDecidesWhatIsWritten) {
  // An entry passes when its own level is no higher than the set one: 2 is dropped at level 1, 1
  // is kept.
  SetClientLogLevel(1);
  LogAt(2, LogKind::kInfo, "dropped", "");
  LogAt(1, LogKind::kInfo, "kept", "");
  EXPECT_EQ(Read("plexnote_030726.log"), "\r\n[09:05:04 INF ] kept");
}

TEST_F(TrafficLogTest, NewDayGoesToANewFile) {
  LogAt(1, LogKind::kInfo, "before", "");
  // The log is not restarted here; the file name follows the clock at each write.
  clock_.SetLocal(2026, 3, 8, 0, 0, 1);
  LogAt(1, LogKind::kInfo, "after", "");
  EXPECT_EQ(Read("plexnote_030726.log"), "\r\n[09:05:04 INF ] before");
  EXPECT_EQ(Read("plexnote_030826.log"), "\r\n[00:00:01 INF ] after");
}

TEST_F(TrafficLogTest, HeadIsCutTo254Characters) {
  const std::string peer(400, 'p');
  LogAt(1, LogKind::kInfo, "x", peer);
  const std::string text = Read("plexnote_030726.log");
  // Line break, cut head and body. The head's first 14 characters leave room for 240 of the 400
  // peer characters and none for the closing bracket.
  ASSERT_EQ(text.size(), 2u + 254u + 1u);
  EXPECT_EQ(text.back(), 'x');
}

TEST(TrafficLogTextTest, TextsAreCutToTheirBuffers) {
  EXPECT_EQ(CutText("abc", 3), "ab");
  EXPECT_EQ(CutText("abc", 49), "abc");
  EXPECT_EQ(FailureLine("FRClient_Init fails", ""), "FRClient_Init fails");
  EXPECT_EQ(FailureLine("FRClient_Init fails", "INVALID_SOCKET"), "FRClient_Init fails INVALID_SOCKET");
  // The prefix and its space take 23 characters, so 26 of the 100 error characters remain.
  const std::string cut = FailureLine("FRClient_Connect fails", std::string(100, 'e'));
  EXPECT_EQ(cut.size(), 49u);  // its first 49 characters, and the terminator
  EXPECT_EQ(cut.substr(0, 23), "FRClient_Connect fails ");
}

}  // namespace
}  // namespace ipclient
