/*
 * Checks the key-text, XOR and base64 codecs on plain buffers, then the stored secrets against
 * real files in a temporary folder. The file tests point the global DataFolder at that folder, so
 * the ini file and the master key file both land there. Most of them run ProtectStoredSecrets
 * first, because sealing needs the key file it creates; values are then sealed, read back, altered
 * or moved. Expected bytes come from OpenSSL, from a separate build of the older form or from
 * fixed vectors, so a mistake shared by an encoder and its decoder still shows.
 */
#include "station/core/stored_secrets.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "station/core/base_record.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "tests/support/rename_watch.h"
#include "tests/support/temp_folder.h"

namespace {

// Reference encoder for the tests. EVP_EncodeBlock also writes a terminating NUL that its return
// value leaves out, hence the one extra byte: 189 input bytes need 4 * 63 = 252 characters plus 1.
std::string OpenSslBase64(const std::string& bytes) {
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
}

// ---- key texts, legacy XOR, base64 ----

TEST(KeyText, ParsesGroupsAsLowBitsAndRefusesMalformedTexts) {
  uint8_t out[4] = {};
  // Five groups are counted though only four fit in out, so a caller can tell a longer key from a
  // short one. 300 keeps its low 8 bits (300 - 256 = 44), and leading zeros as in "0007" do not
  // matter.
  EXPECT_EQ(ParseKeyText("300-001-255-0007-9", out, 4), 5);
  EXPECT_EQ(out[0], 44);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[3], 7);
  for (const char* bad : {"", "-", "1--2", "-1", "1-", "1-a", " 1", "1 ", "1_2", "v2:abc"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ParseKeyText(bad, out, 4), -1);
  }
  // All digits and a single group, so the length alone is what refuses it: 256 characters is one
  // past the limit.
  EXPECT_EQ(ParseKeyText(std::string(256, '1'), out, 4), -1);
}

TEST(LegacyXor, UsesTheFirstSixteenGroupsAndIsItsOwnInverse) {
  // Group i is (i * 37 + 5) mod 256, so group 0 is "005", group 1 "042" and group 7 "008" (264 -
  // 256). key32 holds only groups 16 to 31; full joins both halves into a 32-group key.
  std::string key16, key32;
  for (int i = 0; i < 32; ++i) {
    char g[8];
    std::snprintf(g, sizeof g, "%03d", (i * 37 + 5) % 256);
    (i < 16 ? key16 : key32) += std::string(i % 16 ? "-" : "") + g;
  }
  const std::string full = key16 + "-" + key32;
  std::vector<uint8_t> plain(40);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 3);
  std::vector<uint8_t> a = plain, b = plain;
  ASSERT_TRUE(XorWithLegacyKey(a.data(), a.size(), key16.c_str()));
  ASSERT_TRUE(XorWithLegacyKey(b.data(), b.size(), full.c_str()));
  // The 32-group key must give the same bytes as its first half alone: groups after the sixteenth
  // take no part in the XOR.
  EXPECT_EQ(a, b);
  // 40 bytes pass the 16-byte key twice, so the wrap is covered: byte 16 uses group 0 again. The %
  // binds tighter than the ^, so the right side is the plain byte XORed with the key byte.
  for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(a[i], plain[i] ^ ((i % 16) * 37 + 5) % 256) << i;
  ASSERT_TRUE(XorWithLegacyKey(a.data(), a.size(), key16.c_str()));
  EXPECT_EQ(a, plain);

  // Cutting at the last "-" leaves 15 well-formed groups, one too few. The next bad key has its 16
  // groups but a malformed seventeenth, which refuses the whole text although that group would not
  // be used.
  const std::string fifteen = key16.substr(0, key16.rfind('-'));
  for (const std::string& bad : {fifteen, key16 + "-x", std::string()}) {
    EXPECT_FALSE(XorWithLegacyKey(a.data(), a.size(), bad.c_str()));
    EXPECT_EQ(a, plain);
  }
}

TEST(Base64, EncodesLikeOpenSslUpTo189BytesAndRefusesMore) {
  std::mt19937 rng(7);
  // The lengths cover both paddings, no padding and the empty input. 189 is the largest that fits:
  // 4 * 63 = 252 characters, while 190 bytes need 4 * 64 = 256 and leave no room within 255.
  for (int length : {0, 1, 2, 3, 4, 100, 188, 189}) {
    SCOPED_TRACE(length);
    std::string bytes(static_cast<size_t>(length), '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    char buffer[256];
    std::memcpy(buffer, bytes.data(), bytes.size());
    const int32_t n = Base64EncodeInPlace(buffer, length);
    ASSERT_EQ(n, 4 * ((length + 2) / 3));
    // The buffer is read as a C string here, so this also proves the terminating NUL, for length 0
    // too, where the buffer was never filled.
    EXPECT_EQ(std::string(buffer), OpenSslBase64(bytes));
    ASSERT_EQ(Base64Decode(buffer, n), length);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), bytes);
  }
  // A known fill over the whole buffer shows that a refused call writes nothing, not even a
  // terminator.
  char buffer[256];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(Base64EncodeInPlace(buffer, 190), -1);
  EXPECT_EQ(Base64EncodeInPlace(buffer, -1), -1);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(256, 'x'));
}

TEST(Base64, DecodeRefusesBadLengthsAndCharacters) {
  // The last two cases sit on either side of the size limit: 340 characters give 3 * 340 / 4 = 255
  // bytes and pass, 344 give 258 and return -1. Padding followed by more text is refused like
  // padding in the wrong place.
  struct Case {
    std::string text;
    int32_t result;
  } cases[] = {
      {"QQ==", 1},          {"QUI=", 2},       {"QUJD", 3},  {"QUJDR", 0}, {"", 0},
      {"QU!D", 0},          {"Q===", 0},       {"=QQQ", 0},  {"QQ=Q", 0},  {"QQ==QUJD", 0},
      {std::string(344, 'A'), -1}, {std::string(340, 'A'), 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 12));
    std::string text = c.text;
    EXPECT_EQ(Base64Decode(text.data(), static_cast<int32_t>(text.size())), c.result);
    // Only refused texts, with a result of 0 or -1, must survive unchanged; a successful decode
    // overwrites the start of its own input.
    if (c.result <= 0) {
      EXPECT_EQ(text, c.text);
    }
  }
  std::string one = "QQ==";
  ASSERT_EQ(Base64Decode(one.data(), 4), 1);
  EXPECT_EQ(one[0], 'A');
}

// ---- stored secrets ----

constexpr const char* kOldMaster = "017-203-099-004-250-128-064-032-016-008-200-100-050-025-012-006";

// The older stored form, built independently: base64 of (text + NUL) XOR master.
std::string OldForm(const std::string& plain) {
  uint8_t key[16];
  EXPECT_EQ(ParseKeyText(kOldMaster, key, 16), 16);
  // The NUL is part of what is enciphered: adding the char '\0' makes the string one byte longer,
  // and the loop below XORs that byte like the others.
  std::string bytes = plain + '\0';
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ key[i % 16]);
  return OpenSslBase64(bytes);
}

// Gives a test its own empty data folder. DataFolder is a global of the program, so the earlier
// value is kept and put back, or later tests would work in a folder that is gone.
class StoredSecrets : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = DataFolder;
    DataFolder = folder_.path();
    // Must follow the assignment of DataFolder, from which MainIniPath builds the path.
    ini_ = MainIniPath();
  }
  void TearDown() override { DataFolder = saved_; }

  void Write(const char* section, const char* key, const std::string& value) {
    // A failed ASSERT in a helper leaves only the helper; the test is marked failed but its body
    // goes on.
    ASSERT_TRUE(platform::WriteIniString(section, key, value.c_str(), ini_));
  }
  std::string Read(const char* section, const char* key) { return platform::IniString(section, key, "", ini_); }
  // Ignores the result of DecipherSecret on purpose: a value it cannot decipher stays in the
  // buffer, so this returns the stored text itself for plain and unreadable values. The zeroed
  // buffer and the limit of 255 keep the text terminated.
  std::string Plain(const std::string& stored) {
    char buffer[256] = {};
    std::strncpy(buffer, stored.c_str(), 255);
    DecipherSecret(buffer);
    return buffer;
  }
  // Needs the master key file, so a test runs ProtectStoredSecrets before calling this. Without
  // the key the expectation fails and the result is empty, as EncipherSecret empties the buffer.
  std::string Stored(const std::string& plain) {
    char buffer[256] = {};
    std::strncpy(buffer, plain.c_str(), 255);
    EXPECT_GT(EncipherSecret(buffer), 0);
    return buffer;
  }
  std::string KeyFile() const { return folder_.File(kMasterKeyFileName); }

  testing_support::TempFolder folder_;
  std::string saved_;
  std::string ini_;
};

TEST_F(StoredSecrets, PassMakesAPrivateKeyFileAndProtectsPlainValues) {
  Write("encryption", "key", "001-002-003");
  Write("rest", "password", "hunter2 ok");
  Write("pubnub", "authorize_key", "abcd1234");
  Write("rest", "username", "operator");  // not a secret
  ProtectStoredSecrets();

  struct stat st {};
  ASSERT_EQ(::stat(KeyFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  std::string ini;
  // Searches the raw bytes of the file instead of reading the settings, so a plain copy left
  // anywhere in it would be found.
  ASSERT_TRUE(platform::ReadWholeFile(ini_, ini));
  for (const char* plain : {"001-002-003", "hunter2 ok", "abcd1234"}) EXPECT_EQ(ini.find(plain), std::string::npos) << plain;
  EXPECT_EQ(Read("rest", "username"), "operator");
  EXPECT_EQ(Read("encryption", "key").rfind("v2:", 0), 0u);

  char buffer[256] = {};
  std::strcpy(buffer, Read("rest", "password").c_str());
  // The result counts the NUL: "hunter2 ok" has 10 characters, which gives 11.
  EXPECT_EQ(DecipherSecret(buffer), 11);
  EXPECT_STREQ(buffer, "hunter2 ok");
  EXPECT_EQ(Plain(Read("encryption", "key")), "001-002-003");
  EXPECT_EQ(Plain(Read("pubnub", "authorize_key")), "abcd1234");
}

// Sealing takes a fresh nonce, so sealing a value again would change its text. Equal files
// therefore show that the second pass left both the key and the sealed value alone.
TEST_F(StoredSecrets, SecondPassChangesNothing) {
  Write("skywave", "password", "sat-pass");
  ProtectStoredSecrets();
  std::string key1, ini1, key2, ini2;
  ASSERT_TRUE(platform::ReadWholeFile(KeyFile(), key1));
  ASSERT_TRUE(platform::ReadWholeFile(ini_, ini1));
  ProtectStoredSecrets();
  ASSERT_TRUE(platform::ReadWholeFile(KeyFile(), key2));
  ASSERT_TRUE(platform::ReadWholeFile(ini_, ini2));
  EXPECT_EQ(key1, key2);
  EXPECT_EQ(ini1, ini2);
}

TEST_F(StoredSecrets, OldFormIsReadAndConvertedAndTheOldMasterRemoved) {
  Write("System", "master", kOldMaster);
  Write("encryption", "key_previous", OldForm("255-000-017"));
  Write("rest", "password_client", "QUJD");  // plain text that looks like base64
  // Read before the pass, while there is no master key file: the older form needs only the master
  // in the ini file.
  EXPECT_EQ(Plain(Read("encryption", "key_previous")), "255-000-017");
  // Valid base64 alone does not make a value the older form; under the master the decoded bytes
  // must also end in the NUL that form carries. Otherwise the text is taken as plain.
  EXPECT_EQ(Plain("QUJD"), "QUJD");

  ProtectStoredSecrets();
  EXPECT_EQ(Read("System", "master"), "");
  EXPECT_EQ(Read("encryption", "key_previous").rfind("v2:", 0), 0u);
  EXPECT_EQ(Plain(Read("encryption", "key_previous")), "255-000-017");
  EXPECT_EQ(Plain(Read("rest", "password_client")), "QUJD");
}

TEST_F(StoredSecrets, OldValueTooLongForTheNewFormKeepsTheOldMaster) {
  Write("System", "master", kOldMaster);
  // 170 characters fit the older form (171 bytes, 228 characters of base64) but not the new one:
  // 12 + 170 + 16 = 198 bytes make 264 characters, plus "v2:". The value cannot be converted, and
  // removing the master would make it unreadable for good.
  const std::string longPlain(170, 'k');
  Write("pubnub", "publish_key", OldForm(longPlain));
  Write("pubnub", "subscribe_key", OldForm("short"));
  ProtectStoredSecrets();
  EXPECT_EQ(Read("System", "master"), kOldMaster);
  EXPECT_EQ(Plain(Read("pubnub", "publish_key")), longPlain);
  // Holds whether or not this value was converted, since the master it would otherwise need is
  // still there.
  EXPECT_EQ(Plain(Read("pubnub", "subscribe_key")), "short");
}

TEST_F(StoredSecrets, RoundTripsEveryLengthUpToTheLimitWithAFreshNonce) {
  ProtectStoredSecrets();
  // At the limit of 161 the form is exactly full: 12 + 161 + 16 = 189 bytes, 252 characters of
  // base64, and 3 for "v2:" make 255.
  for (size_t n : {size_t{1}, size_t{16}, size_t{127}, kMaxSecretLength}) {
    SCOPED_TRACE(n);
    const std::string plain(n, static_cast<char>('a' + n % 26));
    const std::string stored = Stored(plain);
    EXPECT_LE(stored.size(), 255u);
    // The same text sealed twice must differ, because a repeated nonce under one AES-GCM key
    // breaks its protection.
    EXPECT_NE(stored, Stored(plain));
    char buffer[256] = {};
    std::strcpy(buffer, stored.c_str());
    EXPECT_EQ(DecipherSecret(buffer), static_cast<int32_t>(n + 1));
    EXPECT_EQ(std::string(buffer), plain);
  }
}

TEST_F(StoredSecrets, RefusesToLeaveASecretInTheClear) {
  // The words do not matter here; this first refusal comes from the missing key file, not from the
  // length.
  char buffer[256] = "too long";
  // No master key file yet.
  EXPECT_EQ(EncipherSecret(buffer), 0);
  EXPECT_STREQ(buffer, "");

  ProtectStoredSecrets();
  // The key exists from here on, so 162 characters, one over the limit, are the only reason left
  // for a refusal.
  std::memset(buffer, 'x', kMaxSecretLength + 1);
  buffer[kMaxSecretLength + 1] = '\0';
  EXPECT_EQ(EncipherSecret(buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(EncipherSecret(buffer), 0);  // empty stays empty
  EXPECT_EQ(DecipherSecret(buffer), 0);
}

TEST_F(StoredSecrets, UnreadableStoredValuesStayAsTheyAre) {
  ProtectStoredSecrets();
  std::string stored = Stored("secret-value");
  std::string tampered = stored;
  // Index 10 is past "v2:" and inside the encoded nonce. Swapping in another letter of the
  // alphabet keeps the base64 valid, so only the check of the GCM tag can refuse the value.
  tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
  // The other values fail earlier: three decoded bytes cannot hold a 12-byte nonce and a 16-byte
  // tag, the next has nothing after the prefix, and the last is not base64.
  for (const std::string& value : {tampered, std::string("v2:QUJD"), std::string("v2:"), std::string("v2:!!!!")}) {
    SCOPED_TRACE(value);
    char buffer[256] = {};
    std::strcpy(buffer, value.c_str());
    EXPECT_EQ(DecipherSecret(buffer), 0);
    EXPECT_EQ(std::string(buffer), value);
  }
  // Another installation's key cannot read it either.
  ASSERT_TRUE(platform::DeleteFile(KeyFile()));
  // With the file gone the pass makes a new random key, which must take effect within the same
  // process; a remembered copy of the old key would still read the value and fail the next line.
  ProtectStoredSecrets();
  EXPECT_EQ(Plain(stored), stored);
}

TEST_F(StoredSecrets, KeyFileOpenToOthersIsTakenBackTo0600) {
  ProtectStoredSecrets();
  const std::string stored = Stored("x");
  ASSERT_EQ(::chmod(KeyFile().c_str(), 0644), 0);
  // Deciphering a value is enough to bring the mode back; no protection pass runs between the
  // chmod and the stat.
  EXPECT_EQ(Plain(stored), "x");
  struct stat st {};
  ASSERT_EQ(::stat(KeyFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A station killed while it creates the key on its first start leaves the
// key's temporary file: it has the name the start-up's removal of stale
// temporary files takes away, and nothing else of the creation stays.
TEST_F(StoredSecrets, TheKeysTemporaryFileIsOneTheStartUpRemoves) {
  // The watch must be in place before the pass, because the temporary file is gone by the time the
  // pass returns. IN_NONBLOCK makes the read loop end when the queue is empty instead of waiting
  // for more events.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, folder_.path().c_str(), IN_CREATE), 0);
  ProtectStoredSecrets();
  std::vector<std::string> created;
  // The bytes are read in place as inotify_event structures, so the buffer needs their alignment.
  alignas(inotify_event) char events[16384];
  for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      if (e->len > 0) created.emplace_back(e->name);
      // Events vary in size: len counts the name and its NUL padding after the fixed header, so
      // header plus len leads to the next event.
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  ::close(watch);
  // The writer's process id as it stands in the temporary name, between "." and "-". It is
  // replaced below by the id of a process that has ended.
  const std::string own = "." + std::to_string(getpid()) + "-";
  std::string temp;
  for (const std::string& name : created) {
    if (name.rfind(".master.key.", 0) == 0) temp = name;
  }
  ASSERT_FALSE(temp.empty()) << "no temporary file for the key";
  const size_t pidAt = temp.find(own);
  ASSERT_NE(pidAt, std::string::npos) << temp;

  // The same file of a writer that has ended, as a kill leaves it.
  const pid_t ended = fork();
  // _exit ends the child without running exit handlers or flushing the stdio buffers it shares by
  // copy with the test program.
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  // Until it is waited for, an ended child remains as a zombie and its id still counts as a live
  // process.
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  // Changes nothing but the process id, so the name stays in the form the key's creation really
  // uses.
  const std::string left = temp.substr(0, pidAt) + "." + std::to_string(ended) + "-" + temp.substr(pidAt + own.size());
  ASSERT_TRUE(platform::WriteFileAtomic(folder_.File(left), std::string(32, 'k')));
  EXPECT_EQ(platform::RemoveStaleTempFiles(folder_.path()), 1);
  EXPECT_FALSE(platform::FileExists(folder_.File(left)));
  EXPECT_EQ(platform::FileSize(KeyFile()), 32);
  for (const std::string& name : platform::ListFiles(folder_.path(), "*")) {
    EXPECT_TRUE(name == kMasterKeyFileName || name.rfind("varnett", 0) == 0) << name;
  }
}

TEST_F(StoredSecrets, NothingHappensWithoutADataFolder) {
  DataFolder.clear();
  EXPECT_EQ(MainIniPath(), "");
  // With no data folder the pass must do nothing. KeyFile names the path in the test's own folder,
  // where the key would otherwise have gone.
  ProtectStoredSecrets();
  EXPECT_FALSE(platform::FileExists(KeyFile()));
}

TEST_F(StoredSecrets, APassWithAValueTooLongToProtectLeavesItAsItWas) {
  const std::string longPlain(kMaxSecretLength + 1, 'p');
  Write("rest", "password", longPlain);
  ProtectStoredSecrets();
  // EncipherSecret empties its buffer when it refuses a text; writing that buffer back would erase
  // the password, so the pass has to leave the setting alone.
  EXPECT_EQ(Read("rest", "password"), longPlain);
}

// Each pass makes all its changes in one rewrite of the file, and leaves it
// as the same changes written one key at a time do.
TEST_F(StoredSecrets, EachPassRewritesTheFileOnceAsKeyByKeyWritesWould) {
  ProtectStoredSecrets();  // the master key
  // The nine protected settings. The plain lists of the cases below follow this order, so an entry
  // added here needs one in the same place in each list.
  const std::pair<const char*, const char*> settings[] = {
      {"encryption", "key"},     {"encryption", "key_previous"}, {"rest", "password"},
      {"rest", "password_client"}, {"skywave", "password"},      {"pubnub", "publish_key"},
      {"pubnub", "subscribe_key"}, {"pubnub", "encryption_key"}, {"pubnub", "authorize_key"},
  };
  // Plain values, older ones under the file's master, one sealed under this
  // station's key and one that no key here deciphers.
  const std::string image = "; settings\r\n[System]\r\nmaster=" + std::string(kOldMaster) +
                            "\r\nname=north\r\n[encryption]\r\nkey=001-002-003\r\nmode=1\r\nkey_previous=" +
                            OldForm("255-000-017") + "\r\n[rest]\r\nusername=operator\r\npassword=" +
                            Stored("hunter2") + "\r\npassword_client=QUJD\r\n[pubnub]\r\npublish_key=" +
                            OldForm("pub-key") + "\r\nauthorize_key=v2:QUJD\r\n";
  const std::string current = folder_.File("current.ini");
  ASSERT_TRUE(platform::WriteFileAtomic(current, "[rest]\r\npassword_client=" + Stored("client") +
                                                     "\r\n[pubnub]\r\nsubscribe_key=" + Stored("sub") +
                                                     "\r\nencryption_key=" + Stored("enc") +
                                                     "\r\n[skywave]\r\npassword=" + Stored("sat") + "\r\n"));
  struct Case {
    const char* name;  // the file the pass fixes, in the data folder
    bool (*pass)(const std::string& file, const std::string& current);
    std::vector<std::string> plain;  // each setting's plain text afterwards, "" for none
  };
  // The rows show where the passes differ. A missing [skywave] password is filled from the current
  // file by KeepProtectedSettings ("sat") but stays missing after SealReceivedProtectedSettings.
  // The unreadable authorize_key stays after the first pass, while the other two drop it, as the
  // current file has none to offer.
  const Case cases[] = {
      {"varnett.ini",
       [](const std::string&, const std::string&) {
         ProtectStoredSecrets();
         return true;
       },
       {"001-002-003", "255-000-017", "hunter2", "QUJD", "", "pub-key", "", "", "v2:QUJD"}},
      {"kept.ini", KeepProtectedSettings, {"", "", "hunter2", "client", "sat", "", "sub", "enc", ""}},
      {"sealed.ini", SealReceivedProtectedSettings,
       {"001-002-003", "255-000-017", "hunter2", "QUJD", "", "pub-key", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // singly starts from the same image and gets the pass's results one key at a time, to serve as
    // the expected file.
    const std::string file = folder_.File(c.name), singly = folder_.File("singly.ini");
    ASSERT_TRUE(platform::WriteFileAtomic(file, image));
    ASSERT_TRUE(platform::WriteFileAtomic(singly, image));
    {
      // Watching the temporary files' opens too: the kernel merges a rename
      // event into the one queued just before it when nothing comes between.
      using Event = testing_support::FolderWatch::Event;
      testing_support::FolderWatch watch(folder_.path(), {Event::kRenamedOnto, Event::kWriteOpen});
      EXPECT_TRUE(c.pass(file, current));
      EXPECT_EQ(watch.Count(c.name, Event::kRenamedOnto), 1);
    }
    // A default that no setting here holds, so a missing key can be told from one with an empty
    // value.
    constexpr const char* kAbsent = "\x01";
    for (size_t i = 0; i < std::size(settings); ++i) {
      const auto [section, key] = settings[i];
      SCOPED_TRACE(std::string(section) + "/" + key);
      // The value is taken from the fixed file and copied into singly as it is. Sealing the plain
      // text anew would give other bytes, and the two files could never be compared.
      const std::string stored = platform::IniString(section, key, kAbsent, file);
      EXPECT_EQ(stored == kAbsent ? "" : Plain(stored), c.plain[i]);
      if (stored != kAbsent) EXPECT_EQ(stored.rfind("v2:", 0), 0u);
      // The file as the writes of the same values one key at a time leave it.
      ASSERT_TRUE(platform::WriteIniString(section, key, stored == kAbsent ? nullptr : stored.c_str(), singly));
    }
    ASSERT_TRUE(platform::WriteIniString("System", "master", nullptr, singly));
    std::string fixed, expected;
    ASSERT_TRUE(platform::ReadWholeFile(file, fixed));
    ASSERT_TRUE(platform::ReadWholeFile(singly, expected));
    // Compares whole files, so comments, line ends, the order of keys and unprotected settings
    // such as username and mode must come through unchanged.
    EXPECT_EQ(fixed, expected);
  }
}

// ---- the secrets of the settings record ----

class SettingsSecrets : public StoredSecrets {
 protected:
  // Adds a settings record to the ini fixture. Zeroing it makes all four password fields empty,
  // plain values, and gives the tests known bytes behind a short text.
  void SetUp() override {
    StoredSecrets::SetUp();
    record_ = std::make_unique<BaseRecord>();
    std::memset(record_.get(), 0, sizeof(BaseRecord));
  }
  static char* FieldOf(BaseRecord& rec, SettingsSecret which) {
    switch (which) {
      case SettingsSecret::kPagerPassword: return rec.pagerPassword;
      case SettingsSecret::kMassNotificationPassword: return rec.massNotificationPassword;
      case SettingsSecret::kSmtpPassword: return rec.smtpPassword;
      case SettingsSecret::kSdsPassword: return rec.sdsPassword;
    }
    return nullptr;
  }
  // Takes the full width of the field, not a C string: cipher text may contain zero bytes, and the
  // tests also check what lies behind the text.
  static std::string Field(BaseRecord& rec, SettingsSecret which) {
    return std::string(FieldOf(rec, which), SettingsSecretWidth(which));
  }
  std::string ReadBack(SettingsSecret which) {
    // Starts with a text that is not expected anywhere, so a read that succeeds without setting
    // its output is noticed.
    std::string plain = "untouched";
    EXPECT_TRUE(ReadSettingsSecret(*record_, which, plain));
    return plain;
  }
  static constexpr SettingsSecret kAll[] = {SettingsSecret::kPagerPassword, SettingsSecret::kMassNotificationPassword,
                                            SettingsSecret::kSmtpPassword, SettingsSecret::kSdsPassword};
  std::unique_ptr<BaseRecord> record_;
};

TEST_F(SettingsSecrets, EachFieldReadsPlainAndProtectedValues) {
  ProtectStoredSecrets();
  EXPECT_EQ(SettingsSecretWidth(SettingsSecret::kSmtpPassword), sizeof record_->smtpPassword);
  EXPECT_EQ(SettingsSecretWidth(SettingsSecret::kPagerPassword), sizeof record_->pagerPassword);
  for (SettingsSecret which : kAll) {
    SCOPED_TRACE(static_cast<int>(which));
    // A plain value of an older file is read as it stands.
    char* field = FieldOf(*record_, which);
    // 12 bytes are the 11 characters and their NUL.
    std::memcpy(field, "older-plain", 12);
    EXPECT_EQ(ReadBack(which), "older-plain");

    const size_t max = MaxSettingsSecretLength(which);
    // The 18 bytes are the mark (1), the synthetic IV (16) and the NUL (1), so a width of 50
    // leaves 32 characters.
    EXPECT_EQ(max, SettingsSecretWidth(which) - 18);
    for (const std::string& plain : {std::string("s3cret pass"), std::string(max, 'm')}) {
      ASSERT_TRUE(StoreSettingsSecret(*record_, which, plain));
      EXPECT_EQ(Field(*record_, which).find(plain), std::string::npos);
      EXPECT_EQ(ReadBack(which), plain);
    }
    ASSERT_TRUE(StoreSettingsSecret(*record_, which, ""));
    // Emptying clears the whole width, so nothing of the earlier cipher text stays behind the
    // first NUL.
    EXPECT_EQ(Field(*record_, which), std::string(SettingsSecretWidth(which), '\0'));
    EXPECT_EQ(ReadBack(which), "");
  }
  // A protected value belongs to its field: moved into another it is not read.
  ASSERT_TRUE(StoreSettingsSecret(*record_, SettingsSecret::kPagerPassword, "pager"));
  // Both fields have the same width and key; only the field name bound in as associated data
  // differs, and that alone must make the read fail.
  std::memcpy(record_->sdsPassword, record_->pagerPassword, sizeof record_->sdsPassword);
  std::string plain = "untouched";
  EXPECT_FALSE(ReadSettingsSecret(*record_, SettingsSecret::kSdsPassword, plain));
  EXPECT_EQ(plain, "");
}

// The sealed form under a known master key: AES-128-SIV under HMAC-SHA-256 of
// the label, the field's name as associated data (values from an independent
// implementation). The mark, the synthetic IV and the first cipher bytes.
TEST_F(SettingsSecrets, TheSealedFormIsTheSameForAKnownKey) {
  uint8_t master[32];
  for (uint8_t i = 0; i < 32; ++i) master[i] = i;
  // Writes the key file directly and never runs the protection pass, which would fill a missing
  // file with random bytes and make fixed vectors impossible.
  const int fd = ::open(KeyFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, master, sizeof master), static_cast<ssize_t>(sizeof master));
  ASSERT_EQ(::close(fd), 0);
  const std::pair<SettingsSecret, const char*> cases[] = {
      {SettingsSecret::kPagerPassword, "0187760a9b87cfb264cf27d2d5c2456886aeaf02c8972d2f52278ab5db874464"},
      {SettingsSecret::kMassNotificationPassword, "0141289374dd6bce921916858c110917dd7fbb2f067117f94f7a74bb267ca675"},
      {SettingsSecret::kSmtpPassword, "011486e23285719f6ee3ef64e32ebdbb6ee6a5d220e913daac11bc8b104e59c2"},
      {SettingsSecret::kSdsPassword, "0173bc9b931e5e661f61ebbd7bb0cb8e657f3f1fdd9444010cd4174df0c755c6"},
  };
  for (int round = 0; round < 2; ++round) {  // the second with the first round's state left behind
    for (const auto& [which, expected] : cases) {
      ASSERT_TRUE(StoreSettingsSecret(*record_, which, "s3cret pass"));
      std::string hex;
      // 32 bytes cover the mark, the 16-byte IV and the first 15 cipher bytes, 64 hex digits in
      // all. The unsigned type keeps bytes above 127 from being sign-extended to eight digits by
      // "%02x".
      for (unsigned char c : Field(*record_, which).substr(0, 32)) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
      }
      EXPECT_EQ(hex, expected) << static_cast<int>(which);
      EXPECT_EQ(ReadBack(which), "s3cret pass");
    }
  }
}

TEST_F(SettingsSecrets, AFailedProtectLeavesTheStoredValue) {
  // No master key file: nothing can be protected, and nothing is erased.
  std::memcpy(record_->smtpPassword, "kept", 5);
  EXPECT_FALSE(StoreSettingsSecret(*record_, SettingsSecret::kSmtpPassword, "new one"));
  EXPECT_EQ(ReadBack(SettingsSecret::kSmtpPassword), "kept");

  ProtectStoredSecrets();
  ASSERT_TRUE(StoreSettingsSecret(*record_, SettingsSecret::kSmtpPassword, "protected"));
  const std::string stored = Field(*record_, SettingsSecret::kSmtpPassword);
  // 33 characters for this field, one over its limit, with the key present, so the length is the
  // only cause of the refusal.
  const std::string tooLong(MaxSettingsSecretLength(SettingsSecret::kSmtpPassword) + 1, 'x');
  EXPECT_FALSE(StoreSettingsSecret(*record_, SettingsSecret::kSmtpPassword, tooLong));
  EXPECT_EQ(Field(*record_, SettingsSecret::kSmtpPassword), stored);
  EXPECT_EQ(ReadBack(SettingsSecret::kSmtpPassword), "protected");
}

TEST_F(SettingsSecrets, AnUnreadableProtectedValueReadsAsNothing) {
  ProtectStoredSecrets();
  ASSERT_TRUE(StoreSettingsSecret(*record_, SettingsSecret::kSdsPassword, "sds-pass"));
  auto tampered = std::make_unique<BaseRecord>(*record_);
  // The cipher text starts at byte 17, so byte 30 is its byte 13. "sds-pass" and its NUL fill
  // bytes 0 to 8, which puts the change in the zero padding; it must be refused all the same, as
  // the whole rest of the field is authenticated.
  tampered->sdsPassword[30] ^= 0x40;
  std::string plain = "untouched";
  EXPECT_FALSE(ReadSettingsSecret(*tampered, SettingsSecret::kSdsPassword, plain));
  EXPECT_EQ(plain, "");
  // Another installation's key cannot read it either.
  ASSERT_TRUE(platform::DeleteFile(KeyFile()));
  ProtectStoredSecrets();
  plain = "untouched";
  EXPECT_FALSE(ReadSettingsSecret(*record_, SettingsSecret::kSdsPassword, plain));
  EXPECT_EQ(plain, "");
}

TEST_F(SettingsSecrets, TheSaveStoresPlainSecretsProtected) {
  ProtectStoredSecrets();
  ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "base.dat"), std::string(kBaseRecordSize, '\0')));
  std::memcpy(record_->pagerPassword, "pager-plain", 12);
  ASSERT_TRUE(StoreSettingsSecret(*record_, SettingsSecret::kSdsPassword, "sds-protected"));
  // 37 characters, five over the limit, yet short enough for the 50-byte field to keep zeros after
  // them, so the value still reads back as a terminated plain text.
  const std::string longSmtp(MaxSettingsSecretLength(SettingsSecret::kSmtpPassword) + 5, 's');
  std::memcpy(record_->smtpPassword, longSmtp.data(), longSmtp.size());  // too long to protect
  for (uint8_t i = 0; i < 16; ++i) record_->legacyLinkKey[i] = static_cast<uint8_t>(i + 1);
  const std::string before(reinterpret_cast<const char*>(record_.get()), kBaseRecordSize);

  BaseRecord* p = record_.get();
  ASSERT_EQ(write_base(&p), kBaseRecordSize);
  // The save protects and clears in a copy of its own; the record in memory keeps its plain values
  // and its legacy key.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record_.get()), kBaseRecordSize), before);  // the caller's copy
  std::string file;
  ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(DataFolder, "base.dat"), file));
  ASSERT_EQ(file.size(), kBaseRecordSize);
  auto saved = std::make_unique<BaseRecord>();
  std::memcpy(saved.get(), file.data(), kBaseRecordSize);
  EXPECT_EQ(file.find("pager-plain"), std::string::npos);
  std::string plain;
  ASSERT_TRUE(ReadSettingsSecret(*saved, SettingsSecret::kPagerPassword, plain));
  EXPECT_EQ(plain, "pager-plain");
  ASSERT_TRUE(ReadSettingsSecret(*saved, SettingsSecret::kSdsPassword, plain));
  EXPECT_EQ(plain, "sds-protected");
  ASSERT_TRUE(ReadSettingsSecret(*saved, SettingsSecret::kSmtpPassword, plain));
  EXPECT_EQ(plain, longSmtp);  // left as it was, not erased
  // The legacy key stays until varnett.ini holds a link key of its own.
  EXPECT_EQ(std::memcmp(saved->legacyLinkKey, record_->legacyLinkKey, 16), 0);

  // Only the ini file changes between the two saves, so the key now found there is what lets the
  // second save clear legacyLinkKey. A plain value is enough; it need not be sealed first.
  Write("encryption", "key", "001-002-003");
  ASSERT_EQ(write_base(&p), kBaseRecordSize);
  ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(DataFolder, "base.dat"), file));
  std::memcpy(saved.get(), file.data(), kBaseRecordSize);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved->legacyLinkKey), 16), std::string(16, '\0'));
}

}  // namespace
