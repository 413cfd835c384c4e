/*
 * Checks the packed date and time, the hex conversions and the text-file writer against fixed
 * values. The clock test sets a fake UTC time first, and the file test works in a temporary
 * folder, so neither depends on the machine's own time or files.
 */
#include "libs/massnotify/core/helpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_folder.h"

namespace massnotify {
namespace {

TEST(PackedDateTimeTest, ReadersAndSettersWorkOnTheParts) {
  PackedDateTime p;
  p.date = 20240315;
  p.time = 13450799;  // 13:45:07.99
  EXPECT_EQ(p.Year(), 2024);
  EXPECT_EQ(p.Month(), 3);
  EXPECT_EQ(p.Day(), 15);
  EXPECT_EQ(p.Hour(), 13);
  EXPECT_EQ(p.Minute(), 45);
  EXPECT_EQ(p.Second(), 7);
  EXPECT_EQ(p.Hundredths(), 99);
  struct Set {
    void (PackedDateTime::*set)(int);
    int value;
    int32_t date, time;
  };
  // The rows run on the same p, so each expects the changes of the rows before it. Setting the
  // hour to 0 turns 13450799 into 450799, because the packed number keeps no leading zeros.
  const Set sets[] = {{&PackedDateTime::SetYear, 1999, 19990315, 13450799},
                      {&PackedDateTime::SetMonth, 12, 19991215, 13450799},
                      {&PackedDateTime::SetDay, 1, 19991201, 13450799},
                      {&PackedDateTime::SetHour, 0, 19991201, 450799},
                      {&PackedDateTime::SetMinute, 59, 19991201, 590799},
                      {&PackedDateTime::SetSecond, 30, 19991201, 593099},
                      {&PackedDateTime::SetHundredths, 5, 19991201, 593005}};
  for (const Set& s : sets) {
    (p.*s.set)(s.value);
    EXPECT_EQ(p.date, s.date);
    EXPECT_EQ(p.time, s.time);
  }
}

TEST(PackedDateTimeTest, NowIsTheUtcTimeInHundredths) {
  testing_support::FakeClock clock;
  SYSTEMTIME st{};
  st.wYear = 2023;
  st.wMonth = 7;
  st.wDay = 4;
  st.wHour = 22;
  st.wMinute = 5;
  st.wSecond = 9;
  // 987 milliseconds / 10 gives 98 hundredths, cut and not rounded, hence the 98 at the end of
  // 22050998.
  clock.SetUtc(platform::UnixFromSystemTime(st), 987);
  const PackedDateTime now = PackedDateTime::Now();
  EXPECT_EQ(now.date, 20230704);
  EXPECT_EQ(now.time, 22050998);
}

TEST(HexTest, HexToBytesAndBytesToHex) {
  uint8_t bytes[4] = {};
  // The odd fifth digit has no partner, so reading stops after two pairs and 4 characters.
  EXPECT_EQ(HexToBytes("0aFf7", bytes, sizeof bytes), 4);
  EXPECT_EQ(bytes[0], 0x0A);
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(HexToBytes("0102030405", bytes, sizeof bytes), 8);  // bounded by the buffer
  EXPECT_EQ(HexToBytes("zz", bytes, sizeof bytes), 0);
  char out[16];
  EXPECT_EQ(BytesToHex("\x01\xAB" "z", out, sizeof out), 1);
  EXPECT_STREQ(out, "01AB7A");
  // Seven chars hold three digit pairs and the terminator, so only "abc" is converted; cutting
  // still returns 1.
  EXPECT_EQ(BytesToHex("abcdefghij", out, 7), 1);
  EXPECT_STREQ(out, "616263");
  EXPECT_EQ(BytesToHex(nullptr, out, sizeof out), 0);
  EXPECT_EQ(BytesToHex("a", nullptr, 0), 0);
}

TEST(WriteTextFileTest, ReplacesTheFileWithTheTextAndALineEnd) {
  testing_support::TempFolder folder;
  const std::string path = folder.File("t.txt");
  ASSERT_TRUE(WriteTextFile(path, "a much longer first text"));
  // The second text is shorter on purpose: a writer that did not drop the old content would leave
  // its tail behind.
  ASSERT_TRUE(WriteTextFile(path, "short"));
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "short\r\n");
}

}  // namespace
}  // namespace massnotify
