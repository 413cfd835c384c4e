/*
 * Checks the in-place link ciphers against independent results: OpenSSL for AES and a plain loop
 * for the legacy XOR. The fixture points the data and log folders at temporary ones and binds the
 * AES library. Tests then write settings with Set, cipher a frame through the Encrypt helper and
 * compare bytes, return values or log text. The settings go through the ini files rather than into
 * the cipher code directly, so the reading and holding of key sets is exercised as well. Folders,
 * environment and library binding are process-wide, so they are put back when a test ends.
 */
#include "station/link/link_encryption.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "tests/support/temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Two seeds below 256 give keys that differ at every position, so a frame made with the wrong key
// cannot match. Seed 3 starts 3, 32, 61; as 29 is odd, no value repeats within a 32-byte key.
Bytes KeyBytes(int count, int seed) {
  Bytes key(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) key[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 29 + seed) % 256);
  return key;
}

std::string KeyText(const Bytes& key) { return FormatKeyText(key.data(), key.size()); }

// The bytes count up from 0xA0, so up to 96 of them none is zero: padding and wiped frames, which
// are zero, stand out from the body.
Bytes Body(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(0xA0 + i);
  return b;
}

// AES-256-CBC from a zero IV without padding, by OpenSSL.
Bytes Aes256Cbc(const Bytes& key, const Bytes& in) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const uint8_t iv[16] = {};
  Bytes out(in.size() + 16);
  int n1 = 0, n2 = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv);
  // With padding off the output is as long as the input, which must therefore be whole 16-byte
  // blocks; callers pad with zeros first.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(in.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

// Takes the data by value, so the caller's body stays unchanged. A 32-byte key may be passed, but
// its second half has no effect.
Bytes Xored(Bytes data, const Bytes& key) {
  for (size_t i = 0; i < data.size(); ++i) data[i] ^= key[i % 16];
  return data;
}

// Sets an environment variable for one scope. The name is kept as a pointer, so it must outlive
// the object, as a string literal does.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty when the variable was not set before, which the destructor must tell apart from a
  // variable set to empty text: the first is unset again, the second restored.
  std::optional<std::string> old_;
};

class LinkEncryption : public ::testing::Test {
 protected:
  void SetUp() override {
    savedData_ = DataFolder;
    DataFolder = data_.path();
    savedLog_ = ErrorLogFolder();
    SetErrorLogFolder(logs_.path());
    // Taken once, after DataFolder has been switched. Set keeps writing to this file even while a
    // test points DataFolder elsewhere.
    ini_ = MainIniPath();
    // Bound before a test moves the program folder, so tests that only replace install.ini keep a
    // working library.
    ASSERT_EQ(LoadAesLibrary(1), 1);
  }
  void TearDown() override {
    LoadAesLibrary(0);
    SetErrorLogFolder(savedLog_);
    DataFolder = savedData_;
  }

  void Set(const char* key, const std::string& value) {
    ASSERT_TRUE(platform::WriteIniString(kEncryptionSection, key, value.c_str(), ini_));
  }
  std::string Log() {
    std::string all, one;
    for (const std::string& name : platform::ListFiles(logs_.path(), "*.log"))
      if (platform::ReadWholeFile(logs_.File(name), one)) all += one;
    return all;
  }
  int32_t Encrypt(Bytes& frame, int previous = 0, int legacy = 0) {
    const int32_t length = static_cast<int32_t>(frame.size());
    // EncryptLinkFrame may write up to 15 bytes past the length. The room is filled with 0xEE so
    // that zero padding can only come from the call itself: 37 bytes get a 52-byte buffer, of
    // which 48 come back.
    frame.resize(frame.size() + 15, 0xEE);
    const int32_t n = EncryptLinkFrame(frame.data(), length, previous, legacy);
    // After a failure the frame returns to its original length, so a test can compare it with that
    // many zero bytes.
    frame.resize(n < 0 ? static_cast<size_t>(length) : static_cast<size_t>(n));
    return n;
  }

  testing_support::TempFolder data_, logs_;
  std::string savedData_, savedLog_, ini_;
};

TEST_F(LinkEncryption, AesPadsToWholeBlocksAndIsAes256CbcFromAZeroIv) {
  const Bytes key = KeyBytes(32, 3);
  Set(kModeKey, "AES");
  Set(kKeyKey, KeyText(key));
  // The padded lengths are 48, 48, 16 and 0: a whole number of blocks gains no extra one. Length 0
  // still passes a real buffer, thanks to the spare bytes.
  for (size_t length : {size_t{37}, size_t{48}, size_t{1}, size_t{0}}) {
    SCOPED_TRACE(length);
    Bytes padded = Body(length);
    padded.resize((length + 15) / 16 * 16, 0);
    Bytes frame = Body(length);
    ASSERT_EQ(Encrypt(frame), static_cast<int32_t>(padded.size()));
    EXPECT_EQ(frame, Aes256Cbc(key, padded));
    ASSERT_EQ(DecryptLinkFrame(frame.data(), static_cast<int32_t>(frame.size())), 1);
    EXPECT_EQ(frame, padded);
  }
}

TEST_F(LinkEncryption, LegacyXorUsesTheFirstSixteenGroups) {
  Bytes key = KeyBytes(32, 11);
  std::string text = KeyText(key);
  text.replace(0, 3, "300");  // its low 8 bits: 44
  key[0] = 44;
  Set(kKeyKey, text);  // mode absent: legacy
  Bytes frame = Body(40);
  ASSERT_EQ(Encrypt(frame), 40);
  EXPECT_EQ(frame, Xored(Body(40), key));
  ASSERT_EQ(DecryptLinkFrame(frame.data(), 40), 1);
  EXPECT_EQ(frame, Body(40));
}

// Forcing legacy under AES mode uses the first 16 bytes of the same current key, and 21 bytes stay
// 21. The previous set brings its own mode as well as its own key.
TEST_F(LinkEncryption, ForceLegacyAndPreviousSetChooseTheirKeys) {
  const Bytes current = KeyBytes(32, 1), previous = KeyBytes(32, 2);
  Set(kModeKey, "aes");
  Set(kKeyKey, KeyText(current));
  Set(kModePreviousKey, "legacy");
  Set(kKeyPreviousKey, KeyText(previous));

  Bytes frame = Body(21);
  ASSERT_EQ(Encrypt(frame, 0, 1), 21);
  EXPECT_EQ(frame, Xored(Body(21), current));
  frame = Body(21);
  ASSERT_EQ(Encrypt(frame, 1, 0), 21);
  EXPECT_EQ(frame, Xored(Body(21), previous));

  Set(kModePreviousKey, "aes");
  frame = Body(16);
  ASSERT_EQ(Encrypt(frame, 1, 0), 16);
  EXPECT_EQ(frame, Aes256Cbc(previous, Body(16)));
}

// The sets are held between frames; every change of what they are read from
// (key, mode, sealing, the default key, the previous set, the data folder) is
// in force from the next frame.
TEST_F(LinkEncryption, EveryChangeOfTheStoredSetsIsInForceFromTheNextFrame) {
  testing_support::TempFolder program, otherData;
  ScopedEnv env("OSSARY_PROGRAM_DIR", program.path());
  const std::string install = program.File(kInstallSettingsFile);
  const auto setDefault = [&](const Bytes& key) {
    ASSERT_TRUE(platform::WriteIniString(kEncryptionSection, kDefaultKeyKey, KeyText(key).c_str(), install));
  };
  // Enciphers a frame with the current (or previous) set, checks it against
  // the expected cipher and deciphers the current set's frame back.
  const auto expectSet = [&](int previous, bool aes, const Bytes& key) {
    // 32 bytes are whole blocks, so the length is the same under either cipher and one check
    // serves both.
    Bytes frame = Body(32);
    ASSERT_EQ(Encrypt(frame, previous), 32);
    EXPECT_EQ(frame, aes ? Aes256Cbc(key, Body(32)) : Xored(Body(32), key));
    // DecryptLinkFrame works with the current set only, so a frame of the previous set cannot be
    // read back here.
    if (previous != 0) return;
    ASSERT_EQ(DecryptLinkFrame(frame.data(), 32), 1);
    EXPECT_EQ(frame, Body(32));
  };
  const Bytes a = KeyBytes(32, 21), b = KeyBytes(32, 22), c = KeyBytes(32, 23), d = KeyBytes(32, 24);
  setDefault(c);
  Set(kModeKey, "aes");
  Set(kKeyKey, KeyText(a));
  // Fills a held set first, so that the first step changes something already in memory.
  expectSet(0, true, a);
  // The steps build on one another and their order matters. Emptying the key falls back to default
  // c, then d; "back" expects d in legacy mode because the first folder still has that mode and an
  // empty key.
  const struct Step {
    const char* name;
    std::function<void()> change;
    int previous;
    bool aes;
    const Bytes& key;
  } steps[] = {
      {"new key", [&] { Set(kKeyKey, KeyText(b)); }, 0, true, b},
      {"sealed", [&] { ProtectStoredSecrets(); }, 0, true, b},
      {"legacy mode", [&] { Set(kModeKey, "legacy"); }, 0, false, b},
      {"no key: the default", [&] { Set(kKeyKey, ""); }, 0, false, c},
      {"new default", [&] { setDefault(d); }, 0, false, d},
      {"previous set", [&] { Set(kModePreviousKey, "aes"), Set(kKeyPreviousKey, KeyText(a)); }, 1, true, a},
      {"previous key", [&] { Set(kKeyPreviousKey, KeyText(b)); }, 1, true, b},
      {"another data folder", [&] {
         // This folder's file gets a key but no mode, so the set falls back to legacy.
         DataFolder = otherData.path();
         ASSERT_TRUE(platform::WriteIniString(kEncryptionSection, kKeyKey, KeyText(c).c_str(), MainIniPath()));
       }, 0, false, c},
      {"back", [&] { DataFolder = data_.path(); }, 0, false, d},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    expectSet(step.previous, step.aes, step.key);
  }
}

TEST_F(LinkEncryption, ReadsKeysStoredProtected) {
  const Bytes key = KeyBytes(32, 5);
  Set(kModeKey, "aes");
  Set(kKeyKey, KeyText(key));
  ProtectStoredSecrets();
  // Proves that the stored text really was sealed; otherwise the test would pass on a plain key.
  ASSERT_EQ(platform::IniString(kEncryptionSection, kKeyKey, "", ini_).rfind("v2:", 0), 0u);
  Bytes frame = Body(32);
  ASSERT_EQ(Encrypt(frame), 32);
  EXPECT_EQ(frame, Aes256Cbc(key, Body(32)));
}

TEST_F(LinkEncryption, WithoutTheLibraryAesIsUnavailableAndNothingLeavesInTheClear) {
  testing_support::TempFolder empty;
  ScopedEnv program("OSSARY_PROGRAM_DIR", empty.path());
  // SetUp has already bound the library, and loading again while it is bound returns 1 without
  // looking at the folder.
  LoadAesLibrary(0);
  EXPECT_EQ(LoadAesLibrary(1), 0);
  EXPECT_NE(Log().find("AES link mode unavailable"), std::string::npos);

  const Bytes key = KeyBytes(32, 7);
  Set(kModeKey, "aes");
  Set(kKeyKey, KeyText(key));
  Bytes frame = Body(20);
  EXPECT_EQ(Encrypt(frame), -1);
  EXPECT_EQ(frame, Bytes(20, 0));
  frame = Body(32);
  EXPECT_EQ(DecryptLinkFrame(frame.data(), 32), 0);
  EXPECT_EQ(frame, Bytes(32, 0));
  EXPECT_NE(Log().find("AES library is not loaded"), std::string::npos);

  // The legacy cipher needs no library.
  Set(kModeKey, "legacy");
  frame = Body(20);
  EXPECT_EQ(Encrypt(frame), 20);
  EXPECT_EQ(frame, Xored(Body(20), key));
}

TEST_F(LinkEncryption, DefaultKeyComesFromTheInstallationSettingsOnly) {
  testing_support::TempFolder program;
  ScopedEnv env("OSSARY_PROGRAM_DIR", program.path());
  const std::string install = program.File(kInstallSettingsFile);
  Set(kModeKey, "aes");
  struct Case {
    const char* name;
    std::optional<std::string> defaultKey;
    bool works;
  } cases[] = {
      {"no installation settings", std::nullopt, false},
      {"31 groups", KeyText(KeyBytes(31, 9)), false},
      {"garbage group", KeyText(KeyBytes(31, 9)) + "-x1", false},
      {"32 groups", KeyText(KeyBytes(32, 9)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's file, so that the first case has none and no default key carries
    // over to the next.
    platform::DeleteFile(install);
    if (c.defaultKey) {
      ASSERT_TRUE(platform::WriteIniString(kEncryptionSection, kDefaultKeyKey, c.defaultKey->c_str(), install));
    }
    Bytes frame = Body(16);
    if (c.works) {
      ASSERT_EQ(Encrypt(frame), 16);
      EXPECT_EQ(frame, Aes256Cbc(KeyBytes(32, 9), Body(16)));
    } else {
      EXPECT_EQ(Encrypt(frame), -1);
      EXPECT_EQ(frame, Bytes(16, 0));
    }
  }
  // Both messages, for a missing and for a malformed default key, begin with these words.
  EXPECT_NE(Log().find("no link key"), std::string::npos);
}

TEST_F(LinkEncryption, MalformedKeysAndFramesFailCleanlyAndAreLoggedOnce) {
  Set(kModeKey, "aes");
  // One group too few, a trailing group that is no number, and a sealed text that cannot be
  // deciphered.
  for (const std::string& key : {KeyText(KeyBytes(31, 1)), KeyText(KeyBytes(32, 1)) + "-abc", std::string("v2:QUJD")}) {
    SCOPED_TRACE(key);
    Set(kKeyKey, key);
    for (int i = 0; i < 3; ++i) {
      Bytes frame = Body(16);
      EXPECT_EQ(Encrypt(frame), -1);
      EXPECT_EQ(frame, Bytes(16, 0));
    }
  }
  const std::string log = Log();
  size_t lines = 0;
  // Nine failures in a row have the same cause and no frame succeeds between them, so the message
  // is logged a single time.
  for (size_t at = log.find("not a key text of 32 groups"); at != std::string::npos; at = log.find("not a key text of 32 groups", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u);

  // A good key, so that the 17 bytes fail for their length alone: 17 % 16 is 1.
  Set(kKeyKey, KeyText(KeyBytes(32, 1)));
  Bytes frame = Body(17);
  EXPECT_EQ(DecryptLinkFrame(frame.data(), 17), 0);
  EXPECT_EQ(frame, Bytes(17, 0));
  EXPECT_EQ(EncryptLinkFrame(nullptr, 16, 0, 0), -1);
  EXPECT_EQ(EncryptLinkFrame(frame.data(), -1, 0, 0), -1);
  EXPECT_EQ(DecryptLinkFrame(frame.data(), -1), 0);

  Set(kModeKey, "legacy");
  // One group short of the 16 that the XOR needs.
  Set(kKeyKey, KeyText(KeyBytes(15, 1)));
  frame = Body(16);
  EXPECT_EQ(Encrypt(frame), -1);
  EXPECT_EQ(frame, Bytes(16, 0));
}

}  // namespace
