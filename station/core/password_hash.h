// PBKDF2-HMAC-SHA-256 (RFC 8018) of a password's bytes, as the account file
// stores its hashes. The same bytes as OpenSSL's PKCS5_PBKDF2_HMAC with
// EVP_sha256(), computed from the HMAC key's two SHA-256 states made once:
// each iteration copies them and hashes its 32 bytes on, with no allocation
// (OpenSSL 3.0's EVP contexts allocate at every init and copy, four times an
// iteration in its PBKDF2, which costs more than the hashing itself under the
// sanitizers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Derives outLength bytes into out; false (out unspecified) when iterations
// is 0 or the hashing fails.
bool Pbkdf2HmacSha256(std::string_view password, const uint8_t* salt, size_t saltLength, uint32_t iterations,
                      uint8_t* out, size_t outLength);
