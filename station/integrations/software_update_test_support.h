// Test fixture of the software update: a server station in a temporary
// folder (no Downloads folder of the user's), the shared HTTPS peer trusted
// through SSL_CERT_FILE, a publisher key pair made for the test program with
// its public half as [update] "publisher_key", and an open command that only
// records the file it is given.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop_open.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "station/api/update_information.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "tests/support/https_test_peer.h"
#include "tests/support/temp_folder.h"

namespace update_testing {

// An Ed25519 key pair.
class SigningKey {
 public:
  SigningKey() { key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); }
  ~SigningKey() { EVP_PKEY_free(key_); }
  std::string Sign(const std::string& data) const {
    unsigned char sig[64];
    size_t n = sizeof sig;
    // Ed25519 does its own hashing, so the digest is null and the data is signed in a single
    // EVP_DigestSign call. Its signatures are 64 bytes long, which is the size of the buffer.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<const char*>(sig), n);
  }
  bool WritePublic(const std::string& path) const {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = PEM_write_PUBKEY(f, key_) == 1;
    std::fclose(f);
    return ok;
  }

 private:
  EVP_PKEY* key_ = nullptr;
};

class UpdateStation : public ::testing::Test {
 protected:
  using Peer = testing_support::HttpsTestPeer;

  void SetUp() override {
    DataFolder = station_.path();
    StationFolder = station_.path();
    LogFolder = station_.File("logs");
    std::filesystem::create_directories(LogFolder);
    SetErrorLogFolder(LogFolder);
    IsClientStation = 0;
    // Both variables are saved before the first ASSERT that can leave SetUp early. TearDown runs
    // even then, and it would otherwise unset values the user had.
    Save("XDG_DOWNLOAD_DIR", xdgDownload_);
    Save("XDG_CONFIG_HOME", xdgConfig_);
    unsetenv("XDG_DOWNLOAD_DIR");
    // The folder is not created, so the user-dirs.dirs of whoever runs the tests cannot supply a
    // Downloads folder.
    setenv("XDG_CONFIG_HOME", station_.File("no-config").c_str(), 1);
    peer().Trust();
    peer().Clear();
    ASSERT_TRUE(Key().WritePublic(KeyFile()));
    SetIni("update", "publisher_key", KeyFile().c_str());
    const std::string script = station_.File("open.sh");
    // The script appends its first argument as a line to opened.txt, so repeated starts add up
    // instead of replacing each other.
    ASSERT_TRUE(platform::WriteFileAtomic(
        script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + station_.File("opened.txt") + "'\n"));
    ::chmod(script.c_str(), 0755);
    platform::SetOpenCommand(script);
  }
  void TearDown() override {
    // Scripts still running write into the temporary folder, so they get up to ten seconds to end
    // before the fixture and its folder go away.
    platform::WaitForOpenCommands(10000);
    platform::SetOpenCommand("");
    peer().Sync();
    peer().Clear();
    Restore("XDG_DOWNLOAD_DIR", xdgDownload_);
    Restore("XDG_CONFIG_HOME", xdgConfig_);
    DataFolder.clear();
    StationFolder.clear();
    LogFolder.clear();
    SetErrorLogFolder("");
    IsClientStation = 0;
  }

  static Peer& peer() { return Peer::Shared(); }
  // Made on first use and kept for the whole program, so every test's publisher.pem holds the same
  // public key and Sign() matches it.
  static const SigningKey& Key() {
    static SigningKey key;
    return key;
  }
  static std::string Sign(const std::string& data) { return Key().Sign(data); }
  static std::string SignWithOtherKey(const std::string& data) {
    static SigningKey other;
    return other.Sign(data);
  }
  std::string KeyFile() const { return station_.File("publisher.pem"); }
  std::string Url(const std::string& path) const { return peer().BaseUrl(Peer::Listener::kTrusted) + path; }
  // A file of the station's "update" folder (made).
  std::string Target(const std::string& name) const {
    std::filesystem::create_directories(station_.File("update"));
    return platform::JoinPath(station_.File("update"), name);
  }
  // The replies are queued in the order DownloadPackage asks for them, the package first and then
  // its signature.
  void ServePackage(const std::string& package, const std::string& signature) {
    peer().Queue(Peer::Respond("200 OK", package));
    peer().Queue(Peer::Respond("200 OK", signature));
  }
  void SetIni(const char* section, const char* key, const char* value) {
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    ASSERT_TRUE(platform::WriteIniString(section, key, value, MainIniPath()));
  }
  void WriteUpdate(uint32_t flag, const char* version, const std::string& url, const std::string& clientUrl,
                   const char* notes = "", const char* file = "update.dat") {
    auto info = std::make_unique<UpdateInformation>();
    // Zeroing the whole record also clears padding, so the file's bytes are defined throughout. As
    // each strncpy stops one short of its field, the last byte stays zero and a text that is too
    // long is cut but still terminated.
    std::memset(info.get(), 0, sizeof *info);
    info->updateAvailable = flag;
    std::strncpy(info->version, version, sizeof info->version - 1);
    std::strncpy(info->releaseNotes, notes, sizeof info->releaseNotes - 1);
    std::strncpy(info->downloadUrl, url.c_str(), sizeof info->downloadUrl - 1);
    std::strncpy(info->clientDownloadUrl, clientUrl.c_str(), sizeof info->clientDownloadUrl - 1);
    ASSERT_TRUE(platform::WriteFileAtomic(station_.File(file),
                                          std::string(reinterpret_cast<const char*>(info.get()), sizeof *info)));
  }
  static std::string ReadFile(const std::string& path) {
    std::string bytes;
    platform::ReadWholeFile(path, bytes);
    return bytes;
  }
  // What the open command was given, one line per start.
  std::string Launched() {
    // The open command runs as a process of its own, so opened.txt is complete only once it has
    // ended.
    EXPECT_TRUE(platform::WaitForOpenCommands(10000));
    return ReadFile(station_.File("opened.txt"));
  }
  std::string ErrorLog() const {
    std::string text;
    std::error_code ec;
    // Files come in no particular order, so the text suits a search but not a comparison of
    // entries across files. With the error code, a missing folder gives an empty text instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(LogFolder, ec)) text += ReadFile(entry.path().string());
    return text;
  }
  void ClearErrorLog() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(LogFolder, ec)) std::filesystem::remove(entry.path(), ec);
  }

  testing_support::TempStation station_;

 private:
  // An empty optional means the variable was not set, which differs from set to an empty text;
  // Restore needs this to choose between setenv and unsetenv. The value is copied because later
  // setenv calls may invalidate the pointer.
  static void Save(const char* name, std::optional<std::string>& slot) {
    const char* v = std::getenv(name);
    slot = v != nullptr ? std::optional<std::string>(v) : std::nullopt;
  }
  static void Restore(const char* name, const std::optional<std::string>& slot) {
    if (slot) {
      setenv(name, slot->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::optional<std::string> xdgDownload_;
  std::optional<std::string> xdgConfig_;
};

}  // namespace update_testing
