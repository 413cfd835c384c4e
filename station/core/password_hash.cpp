#include "station/core/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstring>

// SHA-256's own state (SHA256_CTX) is a plain structure that can be copied;
// OpenSSL 3.0 marks its functions deprecated in favour of EVP, whose contexts
// cannot be copied without an allocation.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

constexpr size_t kBlock = SHA256_CBLOCK;        // 64
constexpr size_t kDigest = SHA256_DIGEST_LENGTH;  // 32

// The HMAC key's inner and outer states, each after its padded key block.
struct HmacStates {
  SHA256_CTX inner;
  SHA256_CTX outer;
};

bool MakeStates(std::string_view password, HmacStates& states) {
  unsigned char key[kBlock] = {};
  if (password.size() > kBlock) {
    if (SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), key) == nullptr) return false;
  } else if (!password.empty()) {
    std::memcpy(key, password.data(), password.size());
  }
  unsigned char pad[kBlock];
  for (size_t i = 0; i < kBlock; ++i) pad[i] = key[i] ^ 0x36;
  bool ok = SHA256_Init(&states.inner) == 1 && SHA256_Update(&states.inner, pad, kBlock) == 1;
  for (size_t i = 0; i < kBlock; ++i) pad[i] = key[i] ^ 0x5c;
  ok = ok && SHA256_Init(&states.outer) == 1 && SHA256_Update(&states.outer, pad, kBlock) == 1;
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(pad, sizeof pad);
  return ok;
}

// HMAC of the message a (then b) into mac, from the key's states.
bool Hmac(const HmacStates& states, const unsigned char* a, size_t aLength, const unsigned char* b, size_t bLength,
          unsigned char* mac) {
  SHA256_CTX ctx = states.inner;
  bool ok = SHA256_Update(&ctx, a, aLength) == 1 && (bLength == 0 || SHA256_Update(&ctx, b, bLength) == 1) &&
            SHA256_Final(mac, &ctx) == 1;
  ctx = states.outer;
  ok = ok && SHA256_Update(&ctx, mac, kDigest) == 1 && SHA256_Final(mac, &ctx) == 1;
  OPENSSL_cleanse(&ctx, sizeof ctx);
  return ok;
}

}  // namespace

bool Pbkdf2HmacSha256(std::string_view password, const uint8_t* salt, size_t saltLength, uint32_t iterations,
                      uint8_t* out, size_t outLength) {
  if (iterations == 0) return false;
  HmacStates states;
  bool ok = MakeStates(password, states);
  unsigned char u[kDigest], t[kDigest];
  for (uint32_t block = 1; ok && outLength > 0; ++block) {
    const unsigned char index[4] = {static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
                                    static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
    ok = Hmac(states, salt, saltLength, index, sizeof index, u);
    std::memcpy(t, u, kDigest);
    for (uint32_t j = 1; ok && j < iterations; ++j) {
      ok = Hmac(states, u, kDigest, nullptr, 0, u);
      for (size_t k = 0; k < kDigest; ++k) t[k] ^= u[k];
    }
    const size_t n = outLength < kDigest ? outLength : kDigest;
    std::memcpy(out, t, n);
    out += n;
    outLength -= n;
  }
  OPENSSL_cleanse(&states, sizeof states);
  OPENSSL_cleanse(u, sizeof u);
  OPENSSL_cleanse(t, sizeof t);
  return ok;
}

#pragma GCC diagnostic pop
