// Detached Ed25519 signatures over whole files (OpenSSL), as a release is
// signed: `openssl pkeyutl -sign -rawin -inkey key.pem -in file -out file.sig`
// gives the raw 64-byte signature this checks against the publisher's public
// key in a PEM file.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class SignatureCheck {
  kValid,
  kNoKey,         // no key file named, or it cannot be read
  kBadKey,        // the file holds no Ed25519 public key
  kUnreadable,    // the signed file cannot be read
  kBadSignature,  // not 64 bytes, or it does not verify
};

SignatureCheck VerifyFileSignature(const std::string& filePath, std::string_view signature,
                                   const std::string& publicKeyPemPath);

}  // namespace platform
