/*
 * Checks the REST log in two ways: entries written through WriteRestLog are read back from the log
 * file, and MaskRestLogText is called directly on tables of input and expected text. The fixture
 * points both folder globals at one temporary folder and holds the clock at a fixed time, so that
 * the file name and the time prefix can be compared exactly. The masking tests need neither folder
 * nor clock and use no fixture.
 */
#include "station/ssl/rest_log.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "station/core/station_globals.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_folder.h"

namespace {

class RestLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataFolder = folder_.path();
    LogFolder = folder_.path();
  }
  void TearDown() override {
    DataFolder.clear();
    LogFolder.clear();
  }
  void Mode(const char* mode) { ASSERT_TRUE(platform::WriteIniString("rest", "loggingMode", mode, folder_.File("varnett.ini").c_str())); }
  // The read's result is ignored, so a missing file shows up as a mismatch in the comparing test.
  // The name carries the fake clock's date, 15 March 2026, as 031526.
  std::string Log() {
    std::string text;
    platform::ReadWholeFile(folder_.File("restAPI_031526.log"), text);
    return text;
  }

  testing_support::TempFolder folder_;
  // The base is noon UTC, so adding 3 h, 4 min and 5 s gives the 15:04:05 of the expected
  // prefixes.
  testing_support::FakeClock clock_{1773576000 + 3 * 3600 + 4 * 60 + 5};  // 2026-03-15 15:04:05 local (offset 0)
};

// The log is appended to across the modes, so the last comparison still begins with the error
// entry written under mode 1.
TEST_F(RestLogTest, ModeZeroWritesNothingModeOneOnlyErrorsModeTwoEverything) {
  WriteRestLog("Server Started", kRestLogInfo, 1, "rest_server.cpp");
  EXPECT_FALSE(platform::FileExists(folder_.File("restAPI_031526.log")));

  Mode("1");
  WriteRestLog("Server Started", kRestLogInfo, 1, "rest_server.cpp");
  WriteRestLog("calloc error", kRestLogError, 42, "rest_server.cpp");
  EXPECT_EQ(Log(), "\r\n[15:04:05 ERROR] [rest_server.cpp, 42] calloc error");

  Mode("2");
  // This text ends in its own CR LF, which is kept, so two line ends stand before the TX entry.
  WriteRestLog("GET /api/varnett/rtu HTTP/1.1\r\n", kRestLogRx, 1, "x");
  WriteRestLog("HTTP/1.1 200 OK", kRestLogTx, 1, "x");
  WriteRestLog("127.0.0.1 Closed", kRestLogInfo, 1, "x");
  EXPECT_EQ(Log(),
            "\r\n[15:04:05 ERROR] [rest_server.cpp, 42] calloc error"
            "\r\n[15:04:05 RX] GET /api/varnett/rtu HTTP/1.1\r\n"
            "\r\n[15:04:05 TX] HTTP/1.1 200 OK"
            "\r\n[15:04:05] 127.0.0.1 Closed");
}

// The password s3\"cr holds an escaped quote: masking that stopped at the first quote would leave
// cr in the log. A number is masked without gaining quotes.
TEST(RestLogMaskTest, SecretsAreMaskedAndEverythingElseKept) {
  const std::pair<const char*, const char*> cases[] = {
      {"Authorization: Basic dXNlcjpzZWNyZXQ=\r\n", "Authorization: ***\r\n"},
      {"authorization:Bearer eyJhbGciOi\r\n", "authorization: ***\r\n"},
      {"Proxy-Authorization: Basic abc\r\n", "Proxy-Authorization: ***\r\n"},
      {"Host: x\r\nCookie: session=1; id=2\r\nAccept: */*\r\n", "Host: x\r\nCookie: ***\r\nAccept: */*\r\n"},
      {"Set-Cookie: a=b\r\n", "Set-Cookie: ***\r\n"},
      {"{\"username\":\"ops\",\"password\":\"s3\\\"cr\",\"x\":1}", "{\"username\":\"ops\",\"password\":\"***\",\"x\":1}"},
      {"{\r\n\"access_token\" : \"abc.def\",\r\n\"expires\":3600}", "{\r\n\"access_token\" : \"***\",\r\n\"expires\":3600}"},
      {"{\"Token\":12345}", "{\"Token\":***}"},
      {"user=ops&password_client=p%40ss&x=1", "user=ops&password_client=***&x=1"},
      {"GET /api/varnett/rtu HTTP/1.1\r\n", "GET /api/varnett/rtu HTTP/1.1\r\n"},
      {"no tokens here, password reset", "no tokens here, password reset"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MaskRestLogText(in), out) << in;
}

// Blanks and tabs may stand between a secret header's name and its colon.
TEST(RestLogMaskTest, SecretHeadersAreMaskedWhateverBlanksPrecedeTheColon) {
  // Blanks before the colon stay as they were, while what follows it becomes one blank and the
  // mask.
  const std::pair<const char*, const char*> cases[] = {
      {"Authorization : Basic dXNlcjpzZWNyZXQ=\r\n", "Authorization : ***\r\n"},
      {"Authorization\t: Basic dXNlcjpzZWNyZXQ=\r\n", "Authorization\t: ***\r\n"},
      {"authorization \t :Bearer eyJhbGciOi\r\n", "authorization \t : ***\r\n"},
      {"  Authorization  : Basic abc\r\n", "  Authorization  : ***\r\n"},
      {"Proxy-Authorization : Basic abc\r\n", "Proxy-Authorization : ***\r\n"},
      {"Host: x\r\nCookie : session=1\r\n", "Host: x\r\nCookie : ***\r\n"},
      {"Set-Cookie\t: a=b", "Set-Cookie\t: ***"},
      {"Authorization is required\r\n", "Authorization is required\r\n"},  // no colon: not a header
      {"Authorization-Hint : x\r\n", "Authorization-Hint : x\r\n"},       // another name
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MaskRestLogText(in), out) << in;
}

}  // namespace
