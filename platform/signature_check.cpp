/*
 * Checks a raw Ed25519 signature over the whole content of a file with OpenSSL. The key is loaded
 * first, then the file, and then the signature's length is compared; the first step that fails
 * decides the result.
 */
#include "platform/signature_check.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>

#include "platform/files.h"

namespace platform {

namespace {

constexpr size_t kEd25519SignatureBytes = 64;

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
// unique_ptr calls its deleter only for a non-null pointer, which fclose requires.
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

SignatureCheck VerifyFileSignature(const std::string& filePath, std::string_view signature,
                                   const std::string& publicKeyPemPath) {
  if (publicKeyPemPath.empty()) return SignatureCheck::kNoKey;
  std::unique_ptr<std::FILE, FileClose> keyFile(std::fopen(publicKeyPemPath.c_str(), "rb"));
  if (keyFile == nullptr) return SignatureCheck::kNoKey;
  std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_PUBKEY(keyFile.get(), nullptr, nullptr, nullptr));
  // A PEM file may hold a key of another kind, such as RSA, which parses without error.
  if (key == nullptr || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return SignatureCheck::kBadKey;
  std::string data;
  if (!ReadWholeFile(filePath, data)) return SignatureCheck::kUnreadable;
  if (signature.size() != kEd25519SignatureBytes) return SignatureCheck::kBadSignature;
  std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
  // No digest is named because Ed25519 does its own hashing.
  if (ctx == nullptr || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return SignatureCheck::kBadSignature;
  }
  // Ed25519 verifies in one call, so all the data must be in memory. Only 1 means a match; 0 and
  // negative errors both become kBadSignature.
  const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                  signature.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return ok == 1 ? SignatureCheck::kValid : SignatureCheck::kBadSignature;
}

}  // namespace platform
