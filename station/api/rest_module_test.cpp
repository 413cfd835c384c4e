#include "station/api/rest_module.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "platform/ini.h"
#include "station/api/rest_client.h"
#include "station/core/station_globals.h"
#include "tests/support/temp_folder.h"

namespace {

class RestModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { DataFolder = folder_.path(); }
  void TearDown() override { DataFolder.clear(); }
  void Set(const char* key, const char* value) {
    ASSERT_TRUE(platform::WriteIniString("rest", key, value, MainIniPath().c_str()));
  }
  std::string ClientHeader() {
    char header[512] = {};
    EXPECT_EQ(BuildAuthorizationHeader(nullptr, header, sizeof header), 1);
    return header;
  }
  testing_support::TempFolder folder_;
};

TEST_F(RestModuleTest, ClientModeJwtByItsFirstThreeLettersElseBasic) {
  {
    platform::CriticalSectionLock lock(RestLock);
    RestAccessToken = "tok.en";
  }
  Set("username_client", "ops");
  Set("password_client", "s3cret");
  const std::pair<const char*, const char*> cases[] = {
      {"jwt", "Authorization: Bearer tok.en\r\n"},   {"JWT", "Authorization: Bearer tok.en\r\n"},
      {"jwtx", "Authorization: Bearer tok.en\r\n"},  {"ba", "authorization: Basic b3BzOnMzY3JldA==\r\n"},
      {"basic", "authorization: Basic b3BzOnMzY3JldA==\r\n"},
  };
  for (const auto& [mode, header] : cases) {
    Set("client_mode", mode);
    EXPECT_EQ(ClientHeader(), header) << mode;
  }
  InitRestModule(1);
  InitRestModule(0);
  EXPECT_TRUE(RestAccessToken.empty());
  // The stop stopped the senders: an event is not queued.
  Set("client", "enabled");
  PushEvent event{};
  event.type = kPushHeartbeat;
  EXPECT_FALSE(QueueRestClientEvent(&event));
}

TEST_F(RestModuleTest, ServerModeComparesTheWholeLineAfterTheLowerCasedName) {
  EXPECT_EQ(BuildAuthorizationHeader("Authorization: Basic Og==\r\n", nullptr, 0), 0);  // nothing configured
  Set("username", "ops");
  Set("password", "s3cret");
  const std::pair<const char*, int32_t> cases[] = {
      {"Authorization: Basic b3BzOnMzY3JldA==\r\n", 1},
      {"AUTHORIZATION: Basic b3BzOnMzY3JldA==\r\n", 1},
      {"authorization: basic b3BzOnMzY3JldA==\r\n", 0},  // the scheme is compared exactly
      {"Authorization: Basic b3BzOnMzY3JldA==\n", 0},    // LF alone
      {"Authorization: Basic b3BzOndyb25n\r\n", 0},      // wrong password
      {"Authorization: Basic b3BzOnMzY3JldA==x\r\n", 0},
      {"Authorization: Basic b3BzOnMzY3JldA\r\n", 0},
      {"", 0},
  };
  for (const auto& [line, ok] : cases) EXPECT_EQ(BuildAuthorizationHeader(line, nullptr, 0), ok) << line;
  EXPECT_EQ(BuildAuthorizationHeader(nullptr, nullptr, 0), 0);
  Set("password", "");
  EXPECT_EQ(BuildAuthorizationHeader("Authorization: Basic b3BzOg==\r\n", nullptr, 0), 1);  // user alone counts
}

TEST(RestBase64, RefusesAResultThatDoesNotFitWhole) {
  const uint8_t in[] = {'o', 'p', 's', ':'};
  char out[8] = {};
  EXPECT_EQ(Base64Encode(in, 4, out, 8), 8);
  EXPECT_EQ(std::string(out, 8), "b3BzOg==");
  char small[7] = {};
  EXPECT_EQ(Base64Encode(in, 4, small, 7), 0);
  EXPECT_EQ(std::string(small, 7), std::string(7, '\0'));
}

TEST(RestAuthBackoff, WaitsFromTheFifthFailureDoublingToThirtySeconds) {
  AuthBackoff backoff;
  const uint32_t expected[] = {0, 0, 0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000};
  for (uint32_t delay : expected) {
    bool mayWait = false;
    EXPECT_EQ(backoff.Fail(7, &mayWait), delay);
    EXPECT_TRUE(mayWait);
    if (delay != 0) backoff.EndWait(7);
  }
  // While one connection of the address waits, the next is not allowed to.
  bool mayWait = true;
  EXPECT_EQ(backoff.Fail(7, &mayWait), 30000u);
  EXPECT_TRUE(mayWait);
  EXPECT_EQ(backoff.Fail(7, &mayWait), 30000u);
  EXPECT_FALSE(mayWait);
  EXPECT_EQ(backoff.Fail(8, &mayWait), 0u);  // another address has its own count
  EXPECT_TRUE(mayWait);
  backoff.EndWait(7);
  backoff.Succeed(7);
  EXPECT_EQ(backoff.Failures(7), 0u);
  EXPECT_EQ(backoff.Fail(7, &mayWait), 0u);
}

// Checks of one address: the four free ones side by side, then one at a
// time, none while a failure waits out its delay; a check that ends without
// an outcome gives its turn back.
TEST(RestAuthBackoff, AdmitsOneCheckPerStepOnceTheFreeFailuresAreTaken) {
  AuthBackoff backoff;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(backoff.Admit(7));
  EXPECT_TRUE(backoff.Admit(8));  // another address is not held up
  auto fifth = std::async(std::launch::async, [&] { return backoff.Admit(7); });
  EXPECT_EQ(fifth.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  bool mayWait = false;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(backoff.Fail(7, &mayWait), 0u);
  EXPECT_TRUE(fifth.get());  // its turn once the four are in
  EXPECT_EQ(backoff.Fail(7, &mayWait), 1000u);
  EXPECT_TRUE(mayWait);
  EXPECT_FALSE(backoff.Admit(7));  // held back while the failure waits
  EXPECT_FALSE(backoff.Admit(7));
  EXPECT_EQ(backoff.Failures(7), 5u);
  backoff.EndWait(7);
  EXPECT_TRUE(backoff.Admit(7));
  backoff.Release(7);
  EXPECT_TRUE(backoff.Admit(7));
  backoff.Succeed(7);
  EXPECT_EQ(backoff.Failures(7), 0u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(backoff.Admit(7));
}

}  // namespace
