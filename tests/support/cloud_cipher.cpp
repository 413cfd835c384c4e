/*
 * Derives keys with SHA-256 and runs AES-256-CBC over whole strings. AesCbc reads the key and the
 * IV without checking their lengths, so callers must pass 32 and 16 bytes.
 */
#include "tests/support/cloud_cipher.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace testing_support {

std::string Sha256Bytes(const std::string& text) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d);
  return std::string(reinterpret_cast<char*>(d), sizeof d);
}

std::string LegacyCipherKey(const std::string& cipherKey) {
  static const char* hex = "0123456789abcdef";
  const std::string d = Sha256Bytes(cipherKey);
  std::string out;
  // Sixteen bytes give 32 digits, and those characters themselves are the 32-byte key. Byte 0xAB
  // becomes "ab"; the cast keeps the shift from working on a negative char.
  for (int i = 0; i < 16; ++i) {
    out += hex[static_cast<unsigned char>(d[i]) >> 4];
    out += hex[static_cast<unsigned char>(d[i]) & 15];
  }
  return out;
}

std::string AesCbc(bool encrypt, const std::string& key, const std::string& iv, const std::string& in) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(c, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                    reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0);
  // Padding adds up to one block: 16 bytes of input encrypt to 32.
  std::string out(in.size() + 16, '\0');
  int n = 0, m = 0;
  EVP_CipherUpdate(c, reinterpret_cast<unsigned char*>(out.data()), &n,
                   reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  const int ok = EVP_CipherFinal_ex(c, reinterpret_cast<unsigned char*>(out.data()) + n, &m);
  EVP_CIPHER_CTX_free(c);
  if (ok != 1) return "<undecryptable>";
  out.resize(static_cast<size_t>(n + m));
  return out;
}

}  // namespace testing_support
