// Tests of libznv_aes.so through its exports, as the station loads it. Each
// test loads its own copy of the library, so each starts from the all-zero
// state of a freshly loaded library. OpenSSL's AES-CBC is the oracle.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

using InitFn = int (*)(char*, int, char*);
using CipherFn = int (*)(unsigned char*, int);

// Writes each byte as three decimal digits and joins the groups with "-", so {0, 255} becomes
// "000-255". The dash goes in before each group but the first, which leaves none at the end.
std::string KeyText(const Bytes& bytes) {
  std::string text;
  char group[8];
  for (unsigned char b : bytes) {
    std::snprintf(group, sizeof group, "%03u", static_cast<unsigned>(b));
    if (!text.empty()) text += '-';
    text += group;
  }
  return text;
}

// Reads two digits per byte; an odd last digit is dropped, and std::stoul throws on a pair that
// does not start with a number.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Counts up from 0 and wraps after 255. Sequence(16) is 00 01 .. 0f, the 128-bit key of the
// FIPS-197 example.
Bytes Sequence(size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(i);
  return out;
}

// The key's length picks the cipher: 16 bytes AES-128, 24 AES-192, anything else AES-256. The
// input must be whole blocks, since the final step fails on a partial block when padding is off.
Bytes OpenSslCbc(bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in) {
  const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_cbc() : key.size() == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(in.size() + 16);
  int n1 = 0, n2 = 0;
  EXPECT_EQ(EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0), 1);
  // With padding on, OpenSSL would append a block when enciphering (16 bytes in, 32 out), while
  // the library keeps the length as it is.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(in.size())), 1);
  EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n1, &n2), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

class AesLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path copy = dir_.File("libznv_aes.so");
    // dlopen hands back the already loaded object when it is given the same file again, and with
    // it the stored key and IV. A copy is a different file and so gets static data of its own.
    fs::copy_file(fs::path(platform::ProgramFolder()) / "libznv_aes.so", copy);
    handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    init_ = reinterpret_cast<InitFn>(dlsym(handle_, "Init"));
    encrypt_ = reinterpret_cast<CipherFn>(dlsym(handle_, "aes_encrypt"));
    decrypt_ = reinterpret_cast<CipherFn>(dlsym(handle_, "aes_decrypt"));
    ASSERT_TRUE(init_ && encrypt_ && decrypt_);
  }
  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp, when the handle may still be null.
    if (handle_) dlclose(handle_);
  }

  // Init writes NULs into its texts, so it gets local copies and the caller's strings stay
  // reusable. A missing IV is passed as a null pointer, not as an empty text: null clears the
  // stored IV, an empty text would leave it as it was.
  int InitWith(const std::string& key, int bits, const std::string* iv = nullptr) {
    std::string k = key, v = iv ? *iv : std::string();
    return init_(k.data(), bits, iv ? v.data() : nullptr);
  }
  // The library works in place; taking the data by value leaves the caller's plain text intact for
  // later comparisons.
  Bytes Encrypt(Bytes data) {
    EXPECT_EQ(encrypt_(data.data(), static_cast<int>(data.size())), 1);
    return data;
  }
  Bytes Decrypt(Bytes data) {
    EXPECT_EQ(decrypt_(data.data(), static_cast<int>(data.size())), 1);
    return data;
  }

  testing_support::TempFolder dir_;
  void* handle_ = nullptr;
  InitFn init_ = nullptr;
  CipherFn encrypt_ = nullptr;
  CipherFn decrypt_ = nullptr;
};

// FIPS-197 Appendix C: one block in CBC with a zero IV is the plain cipher.
TEST_F(AesLibrary, MatchesFipsVectorsInCbcWithZeroIv) {
  struct Case {
    int bits;
    const char* cipher;
  } cases[] = {{128, "69c4e0d86a7b0430d8cdb78070b4c55a"},
               {192, "dda97ca4864cdfe06eaf70a0ec0d7191"},
               {256, "8ea2b7ca516745bfeafc49904b496089"}};
  const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    ASSERT_EQ(InitWith(KeyText(Sequence(static_cast<size_t>(c.bits / 8))), c.bits), 1);
    const Bytes cipher = Encrypt(plain);
    EXPECT_EQ(cipher, FromHex(c.cipher));
    EXPECT_EQ(Decrypt(cipher), plain);
  }
}

TEST_F(AesLibrary, AgreesWithOpenSslOnRandomKeysIvsAndLengths) {
  // The fixed seed gives the same keys, IVs and lengths on each run, so a failing round can be
  // repeated.
  std::mt19937 rng(20240611);
  auto randomBytes = [&](size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<unsigned char>(rng());
    return b;
  };
  const int sizes[] = {128, 192, 256};
  for (int round = 0; round < 60; ++round) {
    const int bits = sizes[round % 3];
    const Bytes key = randomBytes(static_cast<size_t>(bits / 8));
    const Bytes iv = randomBytes(16);
    // From 0 to 64 blocks, so the empty buffer can come up too.
    const Bytes plain = randomBytes(16 * (rng() % 65));
    const std::string ivText = KeyText(iv);
    ASSERT_EQ(InitWith(KeyText(key), bits, &ivText), 1);
    const Bytes cipher = Encrypt(plain);
    ASSERT_EQ(cipher, OpenSslCbc(true, key, iv, plain)) << "bits " << bits << " length " << plain.size();
    ASSERT_EQ(Decrypt(cipher), plain);
  }
}

TEST_F(AesLibrary, EveryCallStartsFromTheStoredIv) {
  ASSERT_EQ(InitWith(KeyText(Sequence(32)), 256), 1);
  // Two equal blocks: without chaining their cipher blocks would be equal as well.
  const Bytes plain(32, 0x5A);
  const Bytes first = Encrypt(plain);
  EXPECT_EQ(Encrypt(plain), first);
  EXPECT_NE(Bytes(first.begin(), first.begin() + 16), Bytes(first.begin() + 16, first.end()));  // chained
  EXPECT_EQ(first, OpenSslCbc(true, Sequence(32), Bytes(16, 0), plain));
}

TEST_F(AesLibrary, RefusesUnknownKeySizeAndKeepsThePreviousKey) {
  ASSERT_EQ(InitWith(KeyText(Sequence(32)), 256), 1);
  // The key text here is valid and differs from the stored one, so storing it before the size
  // check would show in the comparison below.
  EXPECT_EQ(InitWith(KeyText(Bytes(32, 0xEE)), 100), 0);
  EXPECT_EQ(InitWith(KeyText(Bytes(32, 0xEE)), 0), 0);
  const Bytes plain(16, 1);
  EXPECT_EQ(Encrypt(plain), OpenSslCbc(true, Sequence(32), Bytes(16, 0), plain));
}

TEST_F(AesLibrary, ShortKeyTextKeepsTheEarlierBytes) {
  const Bytes plain(16, 7);
  // Fresh library: bytes 16..31 are zero.
  ASSERT_EQ(InitWith(KeyText(Sequence(16)), 256), 1);
  Bytes expected = Sequence(16);
  expected.resize(32, 0);
  EXPECT_EQ(Encrypt(plain), OpenSslCbc(true, expected, Bytes(16, 0), plain));
  // After a full key, a 16-group key replaces only bytes 0..15.
  ASSERT_EQ(InitWith(KeyText(Bytes(32, 0xC3)), 256), 1);
  ASSERT_EQ(InitWith(KeyText(Sequence(16)), 256), 1);
  expected = Sequence(16);
  expected.resize(32, 0xC3);
  EXPECT_EQ(Encrypt(plain), OpenSslCbc(true, expected, Bytes(16, 0), plain));
}

TEST_F(AesLibrary, ShortIvTextKeepsTheEarlierIvBytesAndNoIvClearsIt) {
  const Bytes key = Sequence(16);
  const Bytes plain(16, 9);
  const std::string fullIv = KeyText(Bytes(16, 0xAB));
  // Groups need no leading zeros; these eight replace IV bytes 0..7 and leave 0xAB in bytes 8..15.
  const std::string halfIv = "1-2-3-4-5-6-7-8";
  ASSERT_EQ(InitWith(KeyText(key), 128, &fullIv), 1);
  ASSERT_EQ(InitWith(KeyText(key), 128, &halfIv), 1);
  Bytes iv = {1, 2, 3, 4, 5, 6, 7, 8};
  iv.resize(16, 0xAB);
  EXPECT_EQ(Encrypt(plain), OpenSslCbc(true, key, iv, plain));
  ASSERT_EQ(InitWith(KeyText(key), 128), 1);
  EXPECT_EQ(Encrypt(plain), OpenSslCbc(true, key, Bytes(16, 0), plain));
}

TEST_F(AesLibrary, ReadsGroupsAsTheLowBitsOfDecimalNumbers) {
  // "300" is 44; a group that is no number is 0; empty groups are skipped.
  Bytes key = Sequence(16);
  key[0] = 44;
  key[1] = 0;
  std::string text = KeyText(Sequence(16));
  // Replaces "000-001", giving "300--x1-002-...". The empty group takes up no byte, so "x1" is
  // byte 1 and "002" still lands in byte 2.
  text.replace(0, 7, "300--x1");
  ASSERT_EQ(InitWith(text, 128), 1);
  const Bytes plain(16, 3);
  EXPECT_EQ(Encrypt(plain), OpenSslCbc(true, key, Bytes(16, 0), plain));
}

TEST_F(AesLibrary, SplitsTheCallersTextsInPlace) {
  char key[] = "001-002-003";
  char iv[] = "004-005";
  ASSERT_EQ(init_(key, 128, iv), 1);
  // The explicit lengths carry the comparison past the embedded NULs. The literals are split after
  // \0 because an octal escape takes up to three digits and would swallow the zeros of "002".
  EXPECT_EQ(std::string(key, sizeof key - 1), std::string("001\0" "002\0" "003", 11));
  EXPECT_EQ(std::string(iv, sizeof iv - 1), std::string("004\0" "005", 7));
}

TEST_F(AesLibrary, RefusesLengthsThatAreNotWholeBlocks) {
  Bytes buffer(32, 0x11);
  // Must come before the first Init: the length is valid, so the missing key size alone causes the
  // refusal.
  EXPECT_EQ(encrypt_(buffer.data(), 16), 0) << "no Init yet";
  ASSERT_EQ(InitWith(KeyText(Sequence(32)), 256), 1);
  // -16 is a multiple of 16, so it is the sign check that has to refuse it.
  for (int length : {17, 1, 15, -16, -1}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(encrypt_(buffer.data(), length), 0);
    EXPECT_EQ(decrypt_(buffer.data(), length), 0);
    EXPECT_EQ(buffer, Bytes(32, 0x11));
  }
  EXPECT_EQ(encrypt_(buffer.data(), 0), 1);
  EXPECT_EQ(encrypt_(nullptr, 0), 1);
  EXPECT_EQ(encrypt_(nullptr, 16), 0);
  EXPECT_EQ(buffer, Bytes(32, 0x11));
  // The key size is valid here, which leaves the null key text as the reason for the 0.
  EXPECT_EQ(init_(nullptr, 256, nullptr), 0);
}

}  // namespace
