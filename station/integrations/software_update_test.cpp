/*
 * Runs the update downloads against a local HTTPS peer and checks the outcome. The file name rules
 * need no station; the other tests use a fixture with a temporary station, a publisher key and an
 * open command that only records. A test queues the peer's replies first, starts the download, and
 * then looks at the result, the files on disk, the requests received, the error log or the record
 * of opened files. The peer and the stall limit outlive a single test, so changes to them have to
 * be undone.
 */
#include "station/integrations/software_update.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/desktop_open.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "station/api/software_update.h"
#include "station/core/station_globals.h"
#include "station/integrations/software_update_test_support.h"
#include "tests/support/https_test_peer.h"
#include "tests/support/temp_folder.h"

namespace {

using update_testing::UpdateStation;
using Peer = testing_support::HttpsTestPeer;

// The name starts behind the last slash of the whole URL and is only then cut at a question mark.
// "a/Setup_2.msi?x=1" gives "Setup_2.msi", but "a/b?c/d.msi" gives "d.msi", as its last slash lies
// in the query. A percent sign is not an allowed character, so "x%2F..%2Fy.msi" is turned down
// without being decoded.
TEST(InstallerFileName, APlainNameFromTheUrlElseTheRolesDefault) {
  struct Case {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://s.example/a/Setup_2.msi?x=1", "Setup_2.msi"},
      {"https://s.example/a/Setup_2.msi", "Setup_2.msi"},
      {"client url", "VarnettClient.msi"},  // no slash
      {"https://s.example/", "VarnettClient.msi"},
      {"https://s.example/a/.hidden", "VarnettClient.msi"},
      {"https://s.example/a/x%2F..%2Fy.msi", "VarnettClient.msi"},
      {"https://s.example/a/..", "VarnettClient.msi"},
      {"https://s.example/a/na me.msi", "VarnettClient.msi"},
      {"https://s.example/a/b?c/d.msi", "d.msi"},  // the last slash, even in the query
      {"https://s.example/a/?x=1", "VarnettClient.msi"},
  };
  for (const Case& c : cases) EXPECT_EQ(software_update::InstallerFileName(c.url, "VarnettClient.msi"), c.name) << c.url;
  EXPECT_EQ(software_update::InstallerFileName("https://s.example/" + std::string(255, 'a'), "D.msi"),
            std::string(255, 'a'));
  EXPECT_EQ(software_update::InstallerFileName("https://s.example/" + std::string(256, 'a'), "D.msi"), "D.msi");
  EXPECT_STREQ(software_update::DefaultInstallerName(0, false), "Varnett.msi");
  EXPECT_STREQ(software_update::DefaultInstallerName(0, true), "VarnettClient.msi");
  // Flavour 1 outranks the role: the client flag is set and the IP server's installer is still
  // chosen.
  EXPECT_STREQ(software_update::DefaultInstallerName(1, true), "VarnettIPServer.msi");
}

class SoftwareUpdateDownload : public UpdateStation {};

// One slash joins the two settings even when both bring one: a base ending in "/" and the file
// "/v.json" give "base/v.json".
TEST_F(SoftwareUpdateDownload, TheVersionFileUrlJoinsTheStorageAndTheFile) {
  EXPECT_EQ(software_update::VersionFileUrl(0), "");  // no storage, no default
  SetIni("update", "storage", "https://store.example/base/");
  EXPECT_EQ(software_update::VersionFileUrl(0), "https://store.example/base/production-public/appversion.json");
  EXPECT_EQ(software_update::VersionFileUrl(1), "https://store.example/base/production-public/appversion_vrntip.json");
  SetIni("update", "version_file", "/v.json");
  EXPECT_EQ(software_update::VersionFileUrl(0), "https://store.example/base/v.json");
}

TEST_F(SoftwareUpdateDownload, TheVersionFileOverHttpsWritesUpdateDat) {
  peer().Queue(Peer::Respond("200 OK", R"({"appVersion":{"update available":"true","version":"16.1.0.9",)"
                                       R"("release notes":"Fixes","varnett url":"https://s.example/V.msi"}})"));
  EXPECT_EQ(software_update::DownloadUrl(Url("/production-public/appversion.json").c_str(), nullptr, 0),
            software_update::kDownloadOk);
  UpdateInformation info;
  ASSERT_TRUE(ReadUpdateInformation(0, info));
  EXPECT_EQ(info.updateAvailable, 1u);
  EXPECT_STREQ(info.version, "16.1.0.9");
  EXPECT_STREQ(info.downloadUrl, "https://s.example/V.msi");
  const auto requests = peer().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].line, "GET /production-public/appversion.json HTTP/1.1\r\n");
}

TEST_F(SoftwareUpdateDownload, AVersionFileThatFailsLeavesUpdateDatAsItWas) {
  // A filled update.dat is put in place first, so a failed download that emptied or rewrote it
  // would show in the comparison.
  WriteUpdate(1, "16.1.0.9", "https://s.example/V.msi", "");
  const std::string before = ReadFile(station_.File("update.dat"));
  struct Case {
    const char* label;
    Peer::Reply reply;
    bool https;
  } cases[] = {
      {"404", Peer::Respond("404 Not Found", "gone"), true},
      {"longer than 32,767 bytes", Peer::Respond("200 OK", std::string(32768, ' ')), true},
      {"plain http", Peer::Respond("200 OK", "{}"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    peer().Clear();
    peer().Queue(c.reply);
    const std::string url = c.https ? Url("/v.json") : peer().BaseUrl(Peer::Listener::kPlain) + "/v.json";
    EXPECT_EQ(software_update::DownloadUrl(url.c_str(), nullptr, 0), software_update::kDownloadFailed);
    EXPECT_EQ(ReadFile(station_.File("update.dat")), before);
    EXPECT_NE(ErrorLog().find("Download Failed"), std::string::npos);
    // The refusal has to come before anything is sent: a reply was ready, yet no request may have
    // reached the peer.
    if (!c.https) {
      peer().Sync();
      EXPECT_TRUE(peer().Requests().empty());  // never asked for
    }
  }
}

TEST_F(SoftwareUpdateDownload, AGoodPackageIsKeptWithItsSignatureAndOpened) {
  const std::string package = "MSI package bytes\x00\x01\x02 and more";
  ServePackage(package, Sign(package));
  const std::string path = Target("Setup_2.msi");
  const auto got = software_update::DownloadPackage(Url("/a/Setup_2.msi?x=1"), path);
  ASSERT_TRUE(got.ok) << ErrorLog();
  EXPECT_EQ(ReadFile(path), package);
  EXPECT_FALSE(platform::FileExists(path + ".part"));
  const auto requests = peer().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].line, "GET /a/Setup_2.msi?x=1 HTTP/1.1\r\n");
  // The suffix goes in front of the query. Added to the end of the whole address it would become
  // part of the value of x, and the path would name the package again.
  EXPECT_EQ(requests[1].line, "GET /a/Setup_2.msi.sig?x=1 HTTP/1.1\r\n");
  EXPECT_TRUE(software_update::OpenVerifiedPackage(got.path, got.signature));
  EXPECT_EQ(Launched(), path + "\n");
}

// Each case spoils one thing and leaves the rest in order, and the expected log text ties the
// refusal to that one thing. The changed byte keeps the length at 16 characters, so the size alone
// cannot give it away.
TEST_F(SoftwareUpdateDownload, EveryRefusalKeepsNoFileAndOpensNothing) {
  const std::string package = "the real package";
  struct Case {
    const char* label;
    Peer::Reply packageReply;
    Peer::Reply signatureReply;
    bool withKey;
    const char* logged;
  } cases[] = {
      {"a changed byte", Peer::Respond("200 OK", "the real packagf"), Peer::Respond("200 OK", Sign(package)), true,
       "the signature does not verify"},
      {"no signature", Peer::Respond("200 OK", package), Peer::Respond("404 Not Found"), true, "no signature at"},
      {"an empty signature", Peer::Respond("200 OK", package), Peer::Respond("200 OK", ""), true,
       "the signature does not verify"},
      {"another key's signature", Peer::Respond("200 OK", package), Peer::Respond("200 OK", SignWithOtherKey(package)),
       true, "the signature does not verify"},
      {"no publisher key", Peer::Respond("200 OK", package), Peer::Respond("200 OK", Sign(package)), false,
       "no publisher key"},
      {"the package is missing", Peer::Respond("404 Not Found"), Peer::Respond("200 OK", Sign(package)), true,
       "HTTP status 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    peer().Clear();
    // Several cases expect the same text, so an entry left from an earlier case would satisfy a
    // later one.
    ClearErrorLog();
    SetIni("update", "publisher_key", c.withKey ? KeyFile().c_str() : "");
    peer().Queue(c.packageReply);
    peer().Queue(c.signatureReply);
    const std::string path = Target("Varnett.msi");
    const auto got = software_update::DownloadPackage(Url("/Varnett.msi"), path);
    EXPECT_FALSE(got.ok);
    EXPECT_FALSE(platform::FileExists(path));
    EXPECT_FALSE(platform::FileExists(path + ".part"));
    EXPECT_NE(ErrorLog().find(c.logged), std::string::npos) << ErrorLog();
  }
  // One check after the loop covers all cases, because the record of opened files is not cleared
  // between them.
  EXPECT_EQ(Launched(), "");
}

TEST_F(SoftwareUpdateDownload, AnAddressOtherThanHttpsIsRefusedUnasked) {
  const std::string path = Target("Varnett.msi");
  // Only the first address leads to the peer, so the empty request list below speaks for that one;
  // for the others the failed result is the evidence.
  for (const std::string& url : {peer().BaseUrl(Peer::Listener::kPlain) + "/Varnett.msi", std::string("ftp://x/V.msi"),
                                std::string("file:///etc/passwd"), std::string("")}) {
    EXPECT_FALSE(software_update::DownloadPackage(url, path).ok) << url;
  }
  peer().Sync();
  EXPECT_TRUE(peer().Requests().empty());
  EXPECT_FALSE(platform::FileExists(path));
  EXPECT_NE(ErrorLog().find("not an https address"), std::string::npos);
}

TEST_F(SoftwareUpdateDownload, AnUntrustedPeerIsRefused) {
  peer().Queue(Peer::Respond("200 OK", "x"));
  const std::string url = peer().BaseUrl(Peer::Listener::kUntrusted) + "/Varnett.msi";
  EXPECT_FALSE(software_update::DownloadPackage(url, Target("Varnett.msi")).ok);
  EXPECT_FALSE(platform::FileExists(Target("Varnett.msi")));
}

TEST_F(SoftwareUpdateDownload, AStalledDownloadEnds) {
  // One second instead of 60 keeps the test short. The setting does not belong to the fixture, so
  // it is set back below.
  software_update::SetStallSeconds(1);
  // The header promises 100 bytes, but three arrive and the reply is then held. Nothing on the
  // peer's side ends the transfer, which leaves that to the stall limit.
  peer().Queue({Peer::Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"), Peer::Hold("never")});
  EXPECT_FALSE(software_update::DownloadPackage(Url("/Varnett.msi"), Target("Varnett.msi")).ok);
  EXPECT_FALSE(platform::FileExists(Target("Varnett.msi.part")));
  software_update::SetStallSeconds(60);
  peer().Release("never");
}

TEST_F(SoftwareUpdateDownload, AFileChangedAfterTheDownloadIsNotOpened) {
  const std::string package = "package";
  ServePackage(package, Sign(package));
  const auto got = software_update::DownloadPackage(Url("/Varnett.msi"), Target("Varnett.msi"));
  ASSERT_TRUE(got.ok);
  // The new content has the signed length and the signature file is untouched, so only a fresh
  // check of the bytes can notice the change.
  ASSERT_TRUE(platform::WriteFileAtomic(got.path, "packagf"));
  EXPECT_FALSE(software_update::OpenVerifiedPackage(got.path, got.signature));
  EXPECT_EQ(Launched(), "");
}

TEST_F(SoftwareUpdateDownload, TheTargetIsTheDownloadsFolderElseUpdateBelowTheStation) {
  // SetUp has unset XDG_DOWNLOAD_DIR and pointed XDG_CONFIG_HOME at a folder it does not create,
  // so neither names a Downloads folder and the fallback is used.
  EXPECT_EQ(software_update::DownloadTargetFolder(), platform::JoinPath(station_.path(), "update"));
  EXPECT_TRUE(platform::FolderExists(platform::JoinPath(station_.path(), "update")));
  const std::string downloads = station_.File("Downloads");
  std::filesystem::create_directories(downloads);
  setenv("XDG_DOWNLOAD_DIR", downloads.c_str(), 1);
  EXPECT_EQ(software_update::DownloadTargetFolder(), downloads);
  // With the variable gone, the next answer has to come from user-dirs.dirs.
  unsetenv("XDG_DOWNLOAD_DIR");
  // The user-dirs.dirs line, with $HOME.
  std::filesystem::create_directories(station_.File("config"));
  ASSERT_TRUE(platform::WriteFileAtomic(station_.File("config/user-dirs.dirs"),
                                        "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"));
  setenv("XDG_CONFIG_HOME", station_.File("config").c_str(), 1);
  const char* home = std::getenv("HOME");
  // Copied before HOME changes, since setenv may invalidate the pointer getenv returned. The
  // fixture saves the two XDG variables but not HOME, so the test handles it here.
  const std::string oldHome = home != nullptr ? home : "";
  setenv("HOME", station_.path().c_str(), 1);
  EXPECT_EQ(software_update::DownloadTargetFolder(), downloads);
  setenv("HOME", oldHome.c_str(), 1);
}

}  // namespace
