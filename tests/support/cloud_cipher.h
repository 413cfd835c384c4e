// The cloud application's side of the link's message encryption, written with
// OpenSSL apart from the station's code, so that the tests check the
// station's cryptors against the data forms, not against themselves.
#pragma once

#include <string>

namespace testing_support {

// The SHA-256 digest of text (32 bytes).
std::string Sha256Bytes(const std::string& text);
// The legacy cryptor's key: the first 32 characters of the lower-case
// hexadecimal digest of the cipher key.
std::string LegacyCipherKey(const std::string& cipherKey);
// AES-256-CBC with PKCS#7 padding; "<undecryptable>" when the padding check fails.
std::string AesCbc(bool encrypt, const std::string& key, const std::string& iv, const std::string& in);

}  // namespace testing_support
