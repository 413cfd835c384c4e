/*
 * Exercises loading, checking and saving of the REST settings against a real varnett.ini in a test
 * station. Most tests save a complete valid form, sometimes change a few fields and save again,
 * then compare the returned outcome with the keys in the file, the server's port and the recorded
 * link commands. The server, the station kind and the command recorder are shared between tests,
 * so the fixture resets them around each one.
 */
#include "station/api/rest_settings.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "platform/ini.h"
#include "station/api/api_documents_test_station.h"
#include "station/api/rest_server.h"
#include "station/core/stored_secrets.h"
#include "tests/support/link_command_recorder.h"
#include "tests/support/link_server_fake.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/rename_watch.h"

namespace {

class RestSettingsTest : public ApiStationTest {
 protected:
  void SetUp() override {
    ApiStationTest::SetUp();
    ProtectStoredSecrets();  // the master key
    InstallLinkCommandRecorder();
    // Discards requests recorded earlier, so that a test counts only its own.
    TakeLinkCommandRequests();
  }
  void TearDown() override {
    StopRestServer();
    // The flag is global; left at 1 by the client station test, it would keep later saves from
    // starting the server.
    IsClientStation = 0;
    ApiStationTest::TearDown();
  }
  // The fallback "(none)" tells an absent key from one stored with an empty value, which reads as
  // "".
  static std::string Ini(const char* key) { return platform::IniString("rest", key, "(none)", MainIniPath()); }
  // A form that passes both checks. Its values differ from the defaults where a test must see that
  // they were stored, and only the two passwords contain the word "secret".
  static RestSettingsForm Form() {
    RestSettingsForm f;
    f.server = true;
    // Each call asks for an unused port, so two forms may differ in port; tests compare with the
    // form or port they kept.
    f.port = std::to_string(testing_support::UnusedLoopbackPort());
    f.uri = "api/v";
    f.username = "srv";
    f.password = "server secret";
    f.ssl = false;
    f.client = true;
    f.uriClient = "https://cloud.example.org/api";
    f.usernameClient = "ops";
    f.passwordClient = "client secret";
    f.tokenMode = false;
    f.ossaryId = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    f.securityCode = "123456";
    f.loggingMode = 2;
    return f;
  }
  // Tries a real connection, which shows that the listening socket is gone and not merely that
  // RestServerPort reports 0.
  static bool Refused(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to = testing_support::LoopbackAddress(port);
    const bool refused = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0;
    ::close(fd);
    return refused;
  }
};

TEST_F(RestSettingsTest, DefaultsWhenAbsent) {
  const RestSettingsForm f = LoadRestSettings();
  EXPECT_FALSE(f.server);
  EXPECT_EQ(f.port, "51288");
  EXPECT_EQ(f.uri, "api/varnett");
  EXPECT_EQ(f.uriClient, "http://127.0.0.1:41288/api/varnettapi/genericpost");
  EXPECT_TRUE(f.tokenMode);
  EXPECT_EQ(f.loggingMode, 0);
  EXPECT_EQ(f.password, "");
  EXPECT_EQ(f.passwordClient, "");
}

TEST_F(RestSettingsTest, AWholeSaveIsOneRewriteWithThePasswordsEnciphered) {
  const RestSettingsForm form = Form();
  // Must exist before the save, since it counts the renames that put a new varnett.ini in place.
  testing_support::RenameWatch watch(data_);
  const RestSaveOutcome out = SaveRestSettings(form);
  EXPECT_EQ(out.result, RestSaveResult::kSaved);
  EXPECT_FALSE(out.secretKept);
  EXPECT_EQ(watch.Count("varnett.ini"), 1);
  std::string file;
  ASSERT_TRUE(platform::ReadWholeFile(MainIniPath(), file));
  // One search covers both passwords, as each contains "secret" in plain text.
  EXPECT_EQ(file.find("secret"), std::string::npos) << file;
  for (const auto& [key, value] : {std::pair{"server", "enabled"}, {"ssl", "disabled"}, {"client", "enabled"},
                                   {"client_mode", "ba"}, {"loggingMode", "2"}, {"securitycode", "123456"},
                                   {"uri_client", "https://cloud.example.org/api"}, {"username_client", "ops"}}) {
    EXPECT_EQ(Ini(key), value) << key;
  }
  const RestSettingsForm back = LoadRestSettings();
  EXPECT_EQ(back.password, "server secret");
  EXPECT_EQ(back.passwordClient, "client secret");
  EXPECT_FALSE(back.tokenMode);
  EXPECT_EQ(back.port, form.port);
  // A server station with the server enabled starts it on the port.
  EXPECT_EQ(RestServerPort(), std::stoi(form.port));
  EXPECT_TRUE(TakeLinkCommandRequests().empty());
}

TEST_F(RestSettingsTest, AFailedPortCheckWritesOnlyTheCodeAndTheIdAndLeavesTheServerStopped) {
  // This first save supplies a running server and the stored values that the refused saves below
  // must leave alone.
  SaveRestSettings(Form());
  const uint16_t running = RestServerPort();
  ASSERT_NE(running, 0);
  // One below the range, one above it, an empty text and a number with trailing text. From the
  // second pass on, the save also stops a server that is already stopped.
  for (const char* port : {"0", "70000", "", "8a"}) {
    RestSettingsForm f = Form();
    f.port = port;
    // The earlier save stored "123456", so reading back "" proves the key was rewritten with an
    // empty value.
    f.securityCode = "";
    // Differs in each pass ("id-0", "id-70000", "id-", "id-8a"), so a match cannot come from the
    // pass before.
    f.ossaryId = std::string("id-") + port;
    f.username = "changed";
    testing_support::RenameWatch watch(data_);
    EXPECT_EQ(SaveRestSettings(f).result, RestSaveResult::kPortInvalid) << port;
    EXPECT_EQ(watch.Count("varnett.ini"), 1);
    EXPECT_EQ(Ini("securitycode"), "");
    EXPECT_EQ(Ini("ossaryid"), f.ossaryId);
    EXPECT_EQ(Ini("username"), "srv");
    EXPECT_EQ(RestServerPort(), 0);
  }
  EXPECT_TRUE(Refused(running));
}

TEST_F(RestSettingsTest, TheClientUrlCheck) {
  // Covers a port above the range, zero and with trailing text, a wrong or absent scheme, and an
  // empty host. The last case is the highest port, with no path after it.
  const std::pair<const char*, bool> cases[] = {
      {"http://host:99999/x", false}, {"http://host/x", true},     {"https://h:443/a", true},
      {"http://h:0/x", false},        {"http://h:8a/x", false},    {"ftp://h/x", false},
      {"http:///x", false},           {"host/x", false},           {"http://h:65535", true},
  };
  for (const auto& [url, valid] : cases) EXPECT_EQ(RestSettingsUrlValid(url), valid) << url;
  RestSettingsForm f = Form();
  f.uriClient = "http://host:99999/x";
  // Nothing was saved before in this test, so "(none)" below means the client's keys were never
  // written.
  EXPECT_EQ(SaveRestSettings(f).result, RestSaveResult::kUrlInvalid);
  EXPECT_EQ(Ini("username"), "srv");          // the server's step passed
  EXPECT_EQ(Ini("uri_client"), "(none)");     // the client's did not
  EXPECT_EQ(Ini("loggingMode"), "(none)");
  EXPECT_EQ(RestServerPort(), 0);
}

TEST_F(RestSettingsTest, ServerClearedStopsTheRunningServer) {
  SaveRestSettings(Form());
  // Kept because the second form may carry another port; the final check must try the one that was
  // really open.
  const uint16_t running = RestServerPort();
  ASSERT_NE(running, 0);
  RestSettingsForm f = Form();
  f.server = false;
  EXPECT_EQ(SaveRestSettings(f).result, RestSaveResult::kSaved);
  EXPECT_EQ(Ini("server"), "disabled");
  EXPECT_EQ(RestServerPort(), 0);
  EXPECT_TRUE(Refused(running));
}

TEST_F(RestSettingsTest, AClientStationSendsTheFileAndStartsNothing) {
  // Form() has the server enabled, so only the station kind can keep it from starting.
  IsClientStation = 1;
  EXPECT_EQ(SaveRestSettings(Form()).result, RestSaveResult::kSaved);
  EXPECT_EQ(RestServerPort(), 0);
  const auto sent = TakeLinkCommandRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, 56);
  EXPECT_EQ(sent[0].argument, "varnett.ini");
}

TEST_F(RestSettingsTest, APasswordThatCannotBeProtectedKeepsItsStoredValue) {
  SaveRestSettings(Form());
  const std::string stored = Ini("password_client");
  // Without the master key file EncipherSecret fails, so this save can protect neither password.
  // The stored text was read beforehand for the comparison.
  ASSERT_TRUE(platform::DeleteFile(File(kMasterKeyFileName)));
  RestSettingsForm f = Form();
  f.passwordClient = "new one";
  f.usernameClient = "other";
  const RestSaveOutcome out = SaveRestSettings(f);
  EXPECT_TRUE(out.secretKept);
  EXPECT_EQ(Ini("password_client"), stored);
  // A kept password does not stop the save: the other client keys still take their new values.
  EXPECT_EQ(Ini("username_client"), "other");
  std::string file;
  ASSERT_TRUE(platform::ReadWholeFile(MainIniPath(), file));
  EXPECT_EQ(file.find("new one"), std::string::npos);
}

TEST_F(RestSettingsTest, CredentialsInTheClearToAnotherComputer) {
  const struct {
    const char* url;
    const char* user;
    bool clear;
  } cases[] = {
      {"http://cloud.example.org/api", "ops", true}, {"https://cloud.example.org/api", "ops", false},
      {"http://127.0.0.1:41288/api", "ops", false},  {"http://localhost/api", "ops", false},
      {"http://cloud.example.org/api", "", false},
  };
  for (const auto& c : cases) {
    RestSettingsForm f;
    f.uriClient = c.url;
    f.usernameClient = c.user;
    EXPECT_EQ(RestCredentialsInClear(f), c.clear) << c.url << " " << c.user;
  }
}

}  // namespace
