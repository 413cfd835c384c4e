/*
 * Checks Pbkdf2HmacSha256 against OpenSSL's own PBKDF2 over a grid of inputs, against two fixed
 * results, and for its refusal of zero iterations. Reference and Derived take the same arguments
 * and return vectors of the requested length, so their results compare directly. Each also expects
 * its call to succeed, so a failed derivation is reported apart from a difference in bytes.
 */
#include "station/core/password_hash.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Reference(const std::string& password, const std::string& salt, uint32_t iterations,
                               size_t length) {
  std::vector<uint8_t> out(length);
  EXPECT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                              reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                              static_cast<int>(iterations), EVP_sha256(), static_cast<int>(length), out.data()),
            1);
  return out;
}

std::vector<uint8_t> Derived(const std::string& password, const std::string& salt, uint32_t iterations,
                             size_t length) {
  std::vector<uint8_t> out(length);
  EXPECT_TRUE(Pbkdf2HmacSha256(password, reinterpret_cast<const uint8_t*>(salt.data()), salt.size(), iterations,
                               out.data(), out.size()));
  return out;
}

TEST(PasswordHashTest, SameBytesAsOpenSslOverPasswordsSaltsIterationsAndLengths) {
  // The lengths 64 and 65 lie on either side of the SHA-256 block: a key of 64 bytes is used as it
  // is, one of 65 is hashed first. The explicit length 8 keeps the zero bytes inside the third
  // password.
  const std::string passwords[] = {"", "p", std::string("p\0a\0s\0s\0", 8), std::string(64, 'k'),
                                   std::string(65, 'k'), std::string(512, '\xFF'), std::string(3, '\0')};
  const std::string salts[] = {"", std::string(16, '\0'), "0123456789abcdef", std::string(100, 's')};
  const uint32_t iterations[] = {1, 2, 3, 1000, 4001};
  // One digest gives 32 bytes, so 33 needs a second block for a single byte, and 100 needs four
  // blocks, the last cut to 4 bytes.
  const size_t lengths[] = {1, 31, 32, 33, 64, 100};
  for (const std::string& password : passwords) {
    for (const std::string& salt : salts) {
      for (const uint32_t n : iterations) {
        for (const size_t length : lengths) {
          // Each password and salt pair gets 3 * 6 + 2 = 20 comparisons, 560 for the 7 passwords
          // and 4 salts.
          if (n > 3 && length != 32) continue;  // the long counts at the account file's length only
          EXPECT_EQ(Derived(password, salt, n, length), Reference(password, salt, n, length))
              << password.size() << " " << salt.size() << " " << n << " " << length;
        }
      }
    }
  }
}

TEST(PasswordHashTest, KnownVector) {
  // PBKDF2-HMAC-SHA-256 of "password" and "salt", one and 4096 iterations.
  const std::vector<uint8_t> one = {0x12, 0x0f, 0xb6, 0xcf, 0xfc, 0xf8, 0xb3, 0x2c, 0x43, 0xe7, 0x22,
                                    0x52, 0x56, 0xc4, 0xf8, 0x37, 0xa8, 0x65, 0x48, 0xc9, 0x2c, 0xcc,
                                    0x35, 0x48, 0x08, 0x05, 0x98, 0x7c, 0xb7, 0x0b, 0xe1, 0x7b};
  const std::vector<uint8_t> many = {0xc5, 0xe4, 0x78, 0xd5, 0x92, 0x88, 0xc8, 0x41, 0xaa, 0x53, 0x0d,
                                     0xb6, 0x84, 0x5c, 0x4c, 0x8d, 0x96, 0x28, 0x93, 0xa0, 0x01, 0xce,
                                     0x4e, 0x11, 0xa4, 0x96, 0x38, 0x73, 0xaa, 0x98, 0x13, 0x4a};
  // One iteration skips the inner loop, so this checks the first HMAC alone.
  EXPECT_EQ(Derived("password", "salt", 1, 32), one);
  EXPECT_EQ(Derived("password", "salt", 4096, 32), many);
}

TEST(PasswordHashTest, NoIterationsIsRefused) {
  uint8_t out[32];
  // The null salt is not read, because the count is checked before any hashing.
  EXPECT_FALSE(Pbkdf2HmacSha256("p", nullptr, 0, 0, out, sizeof out));
}

}  // namespace
