// Message encryption of the publish/subscribe service, in the service's own
// data forms, so that its cloud applications read what the station sends and
// the station reads what they send.
//
// Both cryptors are AES-256-CBC with PKCS#7 padding:
// - the AES-CBC cryptor keys with the SHA-256 digest of the cipher key and a
//   random 16-byte initialisation vector, and prefixes its data with a cryptor
//   header: "PNED", version 1, the identifier "ACRH", the metadata length (one
//   byte, or 255 and two bytes big-endian) and the metadata (the vector);
// - the legacy cryptor keys with the first 32 characters of the lower-case
//   hexadecimal SHA-256 digest of the cipher key, takes the fixed vector
//   "0123456789012345" and writes no header. Data that a sender encrypted with
//   a random vector in front decrypts here with 16 bytes of noise first.
// A message travels as a JSON string holding the base64 of those bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The log printer of the publish/subscribe kit (level 1 error, 2 warning, 3
// information). Null (the default) writes nothing.
using PubSubLogPrinter = void (*)(int32_t level, const char* text);
void SetPubSubLogPrinter(PubSubLogPrinter printer);
void PubSubLog(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

enum class PubSubCryptor : int32_t { kLegacy = 0, kAesCbc = 1 };

// A crypto module: both cryptors keyed with the cipher key; the default one
// encrypts, and either decrypts what names it (the legacy one data without a
// header).
struct PubSubCryptoModule {
  std::string cipherKey;
  PubSubCryptor defaultCryptor = PubSubCryptor::kAesCbc;
};

// The AES-CBC cryptor's decrypt of data (what follows the header) with the
// header's metadata as the vector: 1 with the plain bytes in *result, -1 on
// failure.
int32_t AesCbcCryptorDecrypt(const std::string& cipherKey, std::string* result, const uint8_t* data, size_t size,
                             const uint8_t* metadata, size_t metadataSize);
// The legacy cryptor's decrypt: 0 with the plain bytes in *result, -1 on failure.
int32_t LegacyCryptorDecrypt(const std::string& cipherKey, std::string* result, const uint8_t* data, size_t size);

// The module's decrypt of encrypted bytes (header included): the plain bytes,
// or nothing when no cryptor of the module decrypts them (logged at level 1).
// *winner tells the cryptor that did: kAesCbc when its decrypt gave 1, else
// kLegacy; unchanged on failure.
std::optional<std::string> provider_decrypt(const PubSubCryptoModule& module, const uint8_t* data, size_t size,
                                            PubSubCryptor* winner);
// The module's encrypt with its default cryptor: the bytes to send (header
// included); nothing when OpenSSL fails.
std::optional<std::string> provider_encrypt(const PubSubCryptoModule& module, std::string_view plain);

// A plain text (JSON) as the service carries it encrypted: a JSON string of
// the base64 of the encrypted bytes. Nothing when encryption fails.
std::optional<std::string> EncryptPubSubMessage(const PubSubCryptoModule& module, std::string_view plain);
// A received message: when it is a JSON string of base64 that the module
// decrypts, the plain text and *winner as for provider_decrypt; else nothing.
std::optional<std::string> DecryptPubSubMessage(const PubSubCryptoModule& module, std::string_view message,
                                                PubSubCryptor* winner);

// Standard base64 with "=" padding; the decoder takes no other characters and
// gives nothing for a malformed text.
std::string PubSubBase64Encode(std::string_view bytes);
std::optional<std::string> PubSubBase64Decode(std::string_view text);

}  // namespace platform
