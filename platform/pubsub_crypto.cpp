/*
 * Encrypts and decrypts messages with AES-256-CBC and turns the bytes into JSON strings of base64
 * and back. Two formats exist: the legacy one is bare ciphertext with a fixed vector, the other
 * starts with a header that names the cryptor and carries a random vector. Decryption picks the
 * cryptor from the header, or legacy when there is none, so it does not depend on the module's
 * default. Apart from the log printer the functions share no changing state, and the key is
 * derived from the module's cipherKey at each call.
 */
#include "platform/pubsub_crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base64.h"

namespace platform {

namespace {

std::atomic<PubSubLogPrinter> g_printer{nullptr};

constexpr uint8_t kSentinel[4] = {'P', 'N', 'E', 'D'};
constexpr uint8_t kAesCbcId[4] = {'A', 'C', 'R', 'H'};
constexpr uint8_t kLegacyId[4] = {0, 0, 0, 0};
// The legacy format carries no vector, so both directions must use these same 16 characters; the
// terminating zero is not read.
constexpr char kLegacyVector[] = "0123456789012345";
constexpr size_t kBlock = 16;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

void Sha256(std::string_view text, uint8_t out[SHA256_DIGEST_LENGTH]) {
  SHA256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out);
}

void AesCbcKey(const std::string& cipherKey, uint8_t key[32]) { Sha256(cipherKey, key); }

void LegacyKey(const std::string& cipherKey, uint8_t key[32]) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  Sha256(cipherKey, digest);
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < 16; ++i) {
    // The key is text: the first 16 digest bytes as 32 lower-case hex digits, so a byte 0xAF gives
    // 'a' and 'f'. Upper-case digits would make another key.
    key[2 * i] = static_cast<uint8_t>(kHex[digest[i] >> 4]);
    key[2 * i + 1] = static_cast<uint8_t>(kHex[digest[i] & 15]);
  }
}

// AES-256-CBC with PKCS#7 padding; false when OpenSSL refuses (a wrong key
// shows as bad padding).
bool Cbc(bool encrypt, const uint8_t key[32], const uint8_t iv[16], const uint8_t* data, size_t size,
         std::string* out) {
  // OpenSSL takes the length as an int, and the output may be longer than the input.
  if (size > static_cast<size_t>(INT32_MAX) - 2 * kBlock) return false;
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> c(EVP_CIPHER_CTX_new());
  if (c == nullptr) return false;
  if (EVP_CipherInit_ex(c.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1) return false;
  // One extra block is room enough, since padding adds 1 to 16 bytes: 5 bytes encrypt to 16, but
  // 16 to 32.
  out->assign(size + kBlock, '\0');
  int written = 0;
  int last = 0;
  auto* to = reinterpret_cast<uint8_t*>(out->data());
  if (EVP_CipherUpdate(c.get(), to, &written, data, static_cast<int>(size)) != 1) return false;
  // Bad padding shows only here, after bytes have been written to out; the decryptors therefore
  // clear it on failure.
  if (EVP_CipherFinal_ex(c.get(), to + written, &last) != 1) return false;
  out->resize(static_cast<size_t>(written) + static_cast<size_t>(last));
  return true;
}

}  // namespace

void SetPubSubLogPrinter(PubSubLogPrinter printer) { g_printer.store(printer); }

void PubSubLog(int32_t level, const char* format, ...) {
  // Loaded once, so a printer removed between the test and the call cannot leave a null to call.
  const PubSubLogPrinter printer = g_printer.load();
  if (printer == nullptr) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  printer(level, text);
}

int32_t AesCbcCryptorDecrypt(const std::string& cipherKey, std::string* result, const uint8_t* data, size_t size,
                             const uint8_t* metadata, size_t metadataSize) {
  // CBC ciphertext is whole blocks, and the metadata is the vector, so it must be exactly one
  // block.
  if (metadata == nullptr || metadataSize != kBlock || size == 0 || size % kBlock != 0) {
    PubSubLog(1, "Failed to decrypt data\n");
    return -1;
  }
  uint8_t key[32];
  AesCbcKey(cipherKey, key);
  if (!Cbc(false, key, metadata, data, size, result)) {
    PubSubLog(1, "Failed to decrypt data\n");
    result->clear();
    return -1;
  }
  // 1 here and 0 from the legacy cryptor tell provider_decrypt which one succeeded.
  return 1;
}

int32_t LegacyCryptorDecrypt(const std::string& cipherKey, std::string* result, const uint8_t* data, size_t size) {
  if (size == 0 || size % kBlock != 0) return -1;
  uint8_t key[32];
  LegacyKey(cipherKey, key);
  if (!Cbc(false, key, reinterpret_cast<const uint8_t*>(kLegacyVector), data, size, result)) {
    result->clear();
    return -1;
  }
  return 0;
}

std::optional<std::string> provider_decrypt(const PubSubCryptoModule& module, const uint8_t* data, size_t size,
                                            PubSubCryptor* winner) {
  if (data == nullptr || size == 0) {
    PubSubLog(1, "provider_decrypt: Trying to decrypt empty data\n");
    return std::nullopt;
  }
  // The cryptor header, when the data starts with its sentinel.
  uint8_t id[4] = {0, 0, 0, 0};
  const uint8_t* metadata = nullptr;
  size_t metadataSize = 0;
  size_t offset = 0;
  // The layout is 4 sentinel bytes, version 1, 4 id bytes, a length byte, then the metadata. Data
  // without the sentinel keeps the zero id and offset 0, which selects the legacy cryptor below.
  if (size >= 4 && std::memcmp(data, kSentinel, 4) == 0) {
    if (size < 10 || data[4] != 1) {
      PubSubLog(1, "provider_decrypt: Failed to decrypt data!\n");
      return std::nullopt;
    }
    std::memcpy(id, data + 5, 4);
    offset = 10;
    metadataSize = data[9];
    // A length byte of 255 means that two more bytes hold the length, high byte first: 1 and 4
    // give 260.
    if (metadataSize == 255) {
      if (size < 12) {
        PubSubLog(1, "provider_decrypt: Failed to decrypt data!\n");
        return std::nullopt;
      }
      metadataSize = (static_cast<size_t>(data[10]) << 8) | data[11];
      offset = 12;
    }
    // The size tests above keep this subtraction from wrapping; a length that runs past the data
    // is refused.
    if (size - offset < metadataSize) {
      PubSubLog(1, "provider_decrypt: Failed to decrypt data!\n");
      return std::nullopt;
    }
    metadata = data + offset;
    offset += metadataSize;
  }
  std::string plain;
  int32_t result;
  if (std::memcmp(id, kAesCbcId, 4) == 0) {
    result = AesCbcCryptorDecrypt(module.cipherKey, &plain, data + offset, size - offset, metadata, metadataSize);
  } else if (std::memcmp(id, kLegacyId, 4) == 0) {
    result = LegacyCryptorDecrypt(module.cipherKey, &plain, data + offset, size - offset);
  } else {
    PubSubLog(1, "provider_decrypt: Decrypting data created by unknown cryptor. Please make sure to register ");
    for (const uint8_t b : id) PubSubLog(1, "%d", b);
    PubSubLog(1, " or update SDK\n");
    return std::nullopt;
  }
  if (result == -1) {
    PubSubLog(1, "provider_decrypt: Failed to decrypt data!\n");
    return std::nullopt;
  }
  if (winner != nullptr) *winner = result == 1 ? PubSubCryptor::kAesCbc : PubSubCryptor::kLegacy;
  return plain;
}

std::optional<std::string> provider_encrypt(const PubSubCryptoModule& module, std::string_view plain) {
  uint8_t key[32];
  std::string cipher;
  if (module.defaultCryptor == PubSubCryptor::kLegacy) {
    LegacyKey(module.cipherKey, key);
    if (!Cbc(true, key, reinterpret_cast<const uint8_t*>(kLegacyVector),
             reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), &cipher))
      return std::nullopt;
    return cipher;
  }
  AesCbcKey(module.cipherKey, key);
  uint8_t iv[kBlock];
  // A fresh vector for each message makes equal texts encrypt differently; without random bytes
  // the encryption fails rather than going on.
  if (RAND_bytes(iv, sizeof iv) != 1) return std::nullopt;
  if (!Cbc(true, key, iv, reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), &cipher))
    return std::nullopt;
  std::string out(reinterpret_cast<const char*>(kSentinel), 4);
  out += '\x01';
  out.append(reinterpret_cast<const char*>(kAesCbcId), 4);
  // 16 is below 255, so the one-byte length is enough and the header is 26 bytes: a 5-byte text
  // gives 42 bytes in all.
  out += static_cast<char>(kBlock);
  out.append(reinterpret_cast<const char*>(iv), kBlock);
  out += cipher;
  return out;
}

std::optional<std::string> EncryptPubSubMessage(const PubSubCryptoModule& module, std::string_view plain) {
  auto bytes = provider_encrypt(module, plain);
  if (!bytes) return std::nullopt;
  // A JSON string of the base64 text (built by appending: gcc 12 warns
  // falsely of an overlap on a literal + temporary string).
  std::string quoted = "\"";
  quoted += PubSubBase64Encode(*bytes);
  quoted += '"';
  return quoted;
}

std::optional<std::string> DecryptPubSubMessage(const PubSubCryptoModule& module, std::string_view message,
                                                PubSubCryptor* winner) {
  // The size test keeps a lone quote from passing as both ends. Anything but a JSON string yields
  // nothing, and TakeSubscribeReply then keeps the text as it came.
  if (message.size() < 2 || message.front() != '"' || message.back() != '"') return std::nullopt;
  // The service escapes "/" as "\/" in JSON strings.
  std::string text;
  text.reserve(message.size());
  for (size_t i = 1; i + 1 < message.size(); ++i) {
    // Drops just the backslash; the slash is appended in the next round. The test of i + 2 keeps
    // the closing quote out of the look-ahead.
    if (message[i] == '\\' && i + 2 < message.size() && message[i + 1] == '/') continue;
    text += message[i];
  }
  auto bytes = PubSubBase64Decode(text);
  if (!bytes || bytes->empty()) return std::nullopt;
  return provider_decrypt(module, reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), winner);
}

std::string PubSubBase64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The bytes 4D 61 6E make 0x4D616E and the digits 19, 22, 5 and 46. The unsigned casts keep a
    // byte of 0x80 or more from setting the higher bits.
    const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += kBase64Alphabet[v & 63];
  }
  const size_t left = bytes.size() - i;
  // One byte left gives two digits and ==, two bytes give three digits and =.
  if (left > 0) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (left == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += left == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> PubSubBase64Decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + static_cast<size_t>(k)];
      // Padding counts only as the third or fourth character of the last group.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      // A digit after padding, as in AB=C, is refused.
      if (pad > 0) return std::nullopt;
      v[k] = Base64DigitValue(c);
      if (v[k] < 0) return std::nullopt;
    }
    const uint32_t word = (static_cast<uint32_t>(v[0]) << 18) | (static_cast<uint32_t>(v[1]) << 12) |
                          (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
    out += static_cast<char>((word >> 16) & 255);
    if (pad < 2) out += static_cast<char>((word >> 8) & 255);
    if (pad < 1) out += static_cast<char>(word & 255);
  }
  return out;
}

}  // namespace platform
