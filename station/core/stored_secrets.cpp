#include "station/core/stored_secrets.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include "platform/base64.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/random.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"

namespace {

constexpr size_t kIniValueMax = 255;   // characters of an ini value the readers take
constexpr size_t kBufferSize = 256;    // the 8-bit setting buffers of the station
constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr char kPrefix[] = "v2:";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;

using MasterKey = std::array<uint8_t, kKeyBytes>;

// Wipes a secret's bytes so they do not linger on the stack.
struct Wiper {
  void* p;
  size_t n;
  ~Wiper() { OPENSSL_cleanse(p, n); }
};

// ---- the master key file ----

std::string MasterKeyPath() {
  if (DataFolder.empty()) return {};
  return platform::JoinPath(DataFolder, kMasterKeyFileName);
}

enum class KeyFile { kRead, kMissing, kBad };

KeyFile ReadMasterKey(MasterKey& key) {
  const std::string path = MasterKeyPath();
  if (path.empty()) return KeyFile::kMissing;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? KeyFile::kMissing : KeyFile::kBad;
  KeyFile result = KeyFile::kBad;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(kKeyBytes)) {
    if ((st.st_mode & 077) != 0) {
      // Readable by others: take it back to the station's user alone.
      LOG_ERROR("master key file was readable by other users; mode set to 0600");
      ::fchmod(fd, 0600);
    }
    if (::read(fd, key.data(), kKeyBytes) == static_cast<ssize_t>(kKeyBytes)) result = KeyFile::kRead;
  }
  ::close(fd);
  return result;
}

// Writes 32 fresh random bytes as the master key file, readable by the
// station's user only. The file appears whole or not at all and an existing
// one is never replaced.
bool CreateMasterKey() {
  const std::string path = MasterKeyPath();
  if (path.empty()) return false;
  MasterKey key{};
  Wiper wipe{key.data(), key.size()};
  if (!platform::RandomBytes(key.data(), key.size())) return false;
  // Through the atomic writers' temporary file: a station killed during the
  // write leaves one the next start-up removes.
  return platform::WriteNewFile(path, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), 0600);
}

// ---- the current stored form ----

bool Gcm(bool encrypt, const MasterKey& key, const uint8_t* nonce, const uint8_t* in, size_t n, uint8_t* out,
         uint8_t* tag) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  int len = 0;
  bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) == 1 &&
            EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), nonce, encrypt ? 1 : 0) == 1 &&
            EVP_CipherUpdate(ctx, nullptr, &len, reinterpret_cast<const uint8_t*>(kPrefix),
                             static_cast<int>(kPrefixLength)) == 1 &&
            EVP_CipherUpdate(ctx, out, &len, in, static_cast<int>(n)) == 1;
  if (ok && !encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag) == 1;
  ok = ok && EVP_CipherFinal_ex(ctx, out + len, &len) == 1;
  if (ok && encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

bool HasCurrentPrefix(const char* text) { return std::strncmp(text, kPrefix, kPrefixLength) == 0; }

// Readers decipher at every use (the link for every frame), so a failure is
// logged when it first shows, not at every call; a success clears it.
enum class DecipherFailure { kNone, kNoKey, kMalformed, kRefused };
std::atomic<DecipherFailure> g_lastFailure{DecipherFailure::kNone};

int32_t DecipherFailed(DecipherFailure failure, const char* message) {
  if (g_lastFailure.exchange(failure) != failure) LOG_ERROR(message);
  return -1;
}

// The plain text of a value in the current form into plain (at least 256
// bytes, NUL-terminated); its length, or -1.
int32_t DecipherCurrent(const char* value, char* plain) {
  MasterKey key{};
  Wiper wipeKey{key.data(), key.size()};
  if (ReadMasterKey(key) != KeyFile::kRead)
    return DecipherFailed(DecipherFailure::kNoKey, "stored secret cannot be deciphered: no readable master key file");
  char blob[kBufferSize];
  const size_t textLength = std::strlen(value + kPrefixLength);
  if (textLength > kIniValueMax)
    return DecipherFailed(DecipherFailure::kMalformed, "stored secret cannot be deciphered: malformed stored form");
  std::memcpy(blob, value + kPrefixLength, textLength);
  const int32_t n = Base64Decode(blob, static_cast<int32_t>(textLength));
  if (n < static_cast<int32_t>(kNonceBytes + kTagBytes))
    return DecipherFailed(DecipherFailure::kMalformed, "stored secret cannot be deciphered: malformed stored form");
  const size_t plainLength = static_cast<size_t>(n) - kNonceBytes - kTagBytes;
  auto* bytes = reinterpret_cast<uint8_t*>(blob);
  if (!Gcm(false, key, bytes, bytes + kNonceBytes, plainLength, reinterpret_cast<uint8_t*>(plain),
           bytes + kNonceBytes + plainLength)) {
    OPENSSL_cleanse(plain, plainLength);
    return DecipherFailed(DecipherFailure::kRefused, "stored secret cannot be deciphered: wrong master key or altered value");
  }
  plain[plainLength] = '\0';
  if (std::strlen(plain) != plainLength) {  // a NUL inside cannot come from EncipherSecret
    OPENSSL_cleanse(plain, plainLength);
    return DecipherFailed(DecipherFailure::kMalformed, "stored secret cannot be deciphered: malformed stored form");
  }
  g_lastFailure = DecipherFailure::kNone;
  return static_cast<int32_t>(plainLength);
}

// ---- the older stored form ----

std::string OldMaster(const std::string& ini) {
  char master[kBufferSize] = {};
  platform::GetIniString("System", "master", "", master, sizeof master, ini);
  return master;
}

// The plain text of a value in the older form: base64 of the text and its
// NUL XORed with the old master's 16 bytes. -1 when the value is not in that
// form: no old master, not base64, or no single terminator at the end of
// printable text (so a plain value is not mistaken for a stored one).
int32_t DecipherOld(const char* value, const std::string& oldMaster, char* plain) {
  if (oldMaster.empty()) return -1;
  const size_t length = std::strlen(value);
  if (length > kIniValueMax) return -1;
  std::memcpy(plain, value, length);
  const int32_t n = Base64Decode(plain, static_cast<int32_t>(length));
  bool ok = n > 0 && XorWithLegacyKey(reinterpret_cast<uint8_t*>(plain), static_cast<size_t>(n), oldMaster.c_str()) &&
            plain[n - 1] == '\0';
  for (int32_t i = 0; ok && i < n - 1; ++i) {
    const auto c = static_cast<unsigned char>(plain[i]);
    ok = c >= 0x20 && c != 0x7F;
  }
  if (!ok) {
    OPENSSL_cleanse(plain, length);
    return -1;
  }
  return n - 1;
}

struct ProtectedSetting {
  const char* section;
  const char* key;
};

constexpr ProtectedSetting kProtectedSettings[] = {
    {"encryption", "key"},     {"encryption", "key_previous"}, {"rest", "password"},
    {"rest", "password_client"}, {"skywave", "password"},      {"pubnub", "publish_key"},
    {"pubnub", "subscribe_key"}, {"pubnub", "encryption_key"}, {"pubnub", "authorize_key"},
};

// Adds the setting's stored form to edit, read as Windows-1252 text as the
// 8-bit write takes it.
void SetStored(platform::IniEdit& edit, const ProtectedSetting& s, const char* stored) {
  edit.Set(platform::Cp1252ToU16(s.section), platform::Cp1252ToU16(s.key), platform::Cp1252ToU16(stored));
}

// Adds to edit the setting as the other file stores it: its stored form, or
// the key's removal where that file has no value.
void KeepCurrent(platform::IniEdit& edit, const ProtectedSetting& s, const char* kept) {
  if (kept[0] != '\0') {
    SetStored(edit, s, kept);
  } else {
    edit.DeleteKey(platform::Cp1252ToU16(s.section), platform::Cp1252ToU16(s.key));
  }
}

}  // namespace

int ParseKeyText(std::string_view text, uint8_t* out, int maxGroups) {
  if (text.size() > kIniValueMax) return -1;
  int groups = 0;
  size_t pos = 0;
  while (true) {
    unsigned value = 0;
    size_t digits = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits)
      value = (value * 10 + static_cast<unsigned>(text[pos] - '0')) & 0xFF;
    if (digits == 0) return -1;
    if (groups < maxGroups) out[groups] = static_cast<uint8_t>(value);
    ++groups;
    if (pos == text.size()) return groups;
    if (text[pos] != '-') return -1;
    ++pos;
  }
}

bool XorWithLegacyKey(uint8_t* buffer, size_t length, const char* keyText) {
  if (keyText == nullptr) return false;
  uint8_t key[16];
  Wiper wipe{key, sizeof key};
  if (ParseKeyText(keyText, key, 16) < 16) return false;
  for (size_t i = 0; i < length; ++i) buffer[i] ^= key[i % 16];
  return true;
}

int32_t Base64Encode(const uint8_t* input, int32_t length, char* output, int32_t outputSize) {
  if (input == nullptr || output == nullptr || length < 0 || outputSize < 0) return 0;
  const int64_t needed = 4 * ((static_cast<int64_t>(length) + 2) / 3);
  if (needed > outputSize) return 0;
  int32_t out = 0;
  for (int32_t i = 0; i < length; i += 3) {
    const int32_t rest = length - i;
    const uint32_t triple = (static_cast<uint32_t>(input[i]) << 16) |
                            (rest > 1 ? static_cast<uint32_t>(input[i + 1]) << 8 : 0) | (rest > 2 ? input[i + 2] : 0);
    output[out++] = platform::kBase64Alphabet[(triple >> 18) & 63];
    output[out++] = platform::kBase64Alphabet[(triple >> 12) & 63];
    output[out++] = rest > 1 ? platform::kBase64Alphabet[(triple >> 6) & 63] : '=';
    output[out++] = rest > 2 ? platform::kBase64Alphabet[triple & 63] : '=';
  }
  return out;
}

int32_t Base64EncodeInPlace(char* buffer, int32_t length) {
  if (buffer == nullptr || length < 0 || length > 189) return -1;  // 4 * ceil(190 / 3) = 256 > 255
  uint8_t in[189];
  Wiper wipe{in, sizeof in};
  std::memcpy(in, buffer, static_cast<size_t>(length));
  const int32_t out = Base64Encode(in, length, buffer, 255);
  buffer[out] = '\0';
  return out;
}

int32_t Base64Decode(char* text, int32_t length) {
  if (text == nullptr || length <= 0 || length % 4 != 0) return 0;
  if (3 * static_cast<int64_t>(length) / 4 > 255) return -1;
  int32_t padding = 0;
  if (text[length - 1] == '=') padding = text[length - 2] == '=' ? 2 : 1;
  for (int32_t i = 0; i < length - padding; ++i)
    if (platform::Base64DigitValue(text[i]) < 0) return 0;
  uint8_t out[255];
  Wiper wipe{out, sizeof out};
  int32_t n = 0;
  for (int32_t i = 0; i < length; i += 4) {
    const bool last = i + 4 == length;
    const int32_t pads = last ? padding : 0;
    uint32_t quad = 0;
    for (int32_t j = 0; j < 4; ++j) quad = (quad << 6) | static_cast<uint32_t>(j < 4 - pads ? platform::Base64DigitValue(text[i + j]) : 0);
    out[n++] = static_cast<uint8_t>(quad >> 16);
    if (pads < 2) out[n++] = static_cast<uint8_t>(quad >> 8);
    if (pads < 1) out[n++] = static_cast<uint8_t>(quad);
  }
  std::memcpy(text, out, static_cast<size_t>(n));
  return n;
}

int32_t EncipherSecret(char* buffer) {
  if (buffer == nullptr || buffer[0] == '\0') return 0;
  const size_t n = strnlen(buffer, kBufferSize);
  auto refuse = [&](const char* why) {
    OPENSSL_cleanse(buffer, n);
    buffer[0] = '\0';
    LOG_ERROR(why);
    return 0;
  };
  if (n > kMaxSecretLength) return refuse("secret not stored: longer than a protected value can hold");
  MasterKey key{};
  Wiper wipeKey{key.data(), key.size()};
  if (ReadMasterKey(key) != KeyFile::kRead) return refuse("secret not stored: no readable master key file");
  uint8_t blob[kBufferSize];
  Wiper wipeBlob{blob, sizeof blob};
  if (!platform::RandomBytes(blob, kNonceBytes)) return refuse("secret not stored: random source failed");
  if (!Gcm(true, key, blob, reinterpret_cast<const uint8_t*>(buffer), n, blob + kNonceBytes, blob + kNonceBytes + n))
    return refuse("secret not stored: cipher failed");
  const int32_t encoded = Base64EncodeInPlace(reinterpret_cast<char*>(blob), static_cast<int32_t>(n + kNonceBytes + kTagBytes));
  if (encoded < 0) return refuse("secret not stored: stored form too long");
  OPENSSL_cleanse(buffer, n);
  std::memcpy(buffer, kPrefix, kPrefixLength);
  std::memcpy(buffer + kPrefixLength, blob, static_cast<size_t>(encoded) + 1);
  return static_cast<int32_t>(kPrefixLength) + encoded;
}

int32_t DecipherSecret(char* buffer) {
  if (buffer == nullptr || buffer[0] == '\0') return 0;
  char plain[kBufferSize];
  Wiper wipe{plain, sizeof plain};
  int32_t n = -1;
  if (HasCurrentPrefix(buffer)) {
    n = DecipherCurrent(buffer, plain);
  } else {
    n = DecipherOld(buffer, OldMaster(MainIniPath()), plain);
  }
  if (n < 0) return 0;
  std::memcpy(buffer, plain, static_cast<size_t>(n) + 1);
  return n + 1;
}

void ProtectStoredSecrets() {
  const std::string ini = MainIniPath();
  if (ini.empty()) {
    LOG_ERROR("stored secrets not protected: the data folder is not set");
    return;
  }
  MasterKey key{};
  Wiper wipeKey{key.data(), key.size()};
  KeyFile state = ReadMasterKey(key);
  if (state == KeyFile::kMissing && CreateMasterKey()) state = ReadMasterKey(key);
  if (state != KeyFile::kRead) {
    LOG_ERROR("stored secrets not protected: the master key file cannot be made or read");
    return;
  }
  // Every sealed value and the removal of the old master go into one
  // rewrite of the file. Each key is read before its change is added and
  // none is read again, so the reads see the file as it was.
  const std::string oldMaster = OldMaster(ini);
  bool oldMasterNeeded = false;
  bool oldSealed = false;  // a value of the older form among the sealed ones
  size_t sealedCount = 0;
  platform::IniEdit edit;
  for (const ProtectedSetting& s : kProtectedSettings) {
    char value[kBufferSize] = {};
    Wiper wipeValue{value, sizeof value};
    platform::GetIniString(s.section, s.key, "", value, sizeof value, ini);
    if (value[0] == '\0') continue;
    if (HasCurrentPrefix(value)) {
      char plain[kBufferSize];
      Wiper wipePlain{plain, sizeof plain};
      DecipherCurrent(value, plain);  // logs when it is no longer readable; left as it is
      continue;
    }
    char plain[kBufferSize] = {};
    Wiper wipePlain{plain, sizeof plain};
    const bool wasOld = DecipherOld(value, oldMaster, plain) >= 0;
    if (!wasOld) std::memcpy(plain, value, sizeof plain);
    if (EncipherSecret(plain) == 0) {
      LOG_ERROR("a stored secret was left in its earlier form");
      oldMasterNeeded = oldMasterNeeded || wasOld;
      continue;
    }
    SetStored(edit, s, plain);
    ++sealedCount;
    oldSealed = oldSealed || wasOld;
  }
  const bool dropMaster = !oldMaster.empty() && !oldMasterNeeded;
  if (dropMaster) edit.DeleteKey(u"System", u"master");
  if (edit.empty() || platform::WriteIniEdit(edit, ini)) return;
  // Nothing of the edit was written: every value stays in its earlier form,
  // and the old master, which the old ones still need, stays too.
  for (size_t i = 0; i < sealedCount; ++i) LOG_ERROR("a stored secret was left in its earlier form");
  if (dropMaster && !oldSealed) LOG_ERROR("the old master value could not be removed from varnett.ini");
}

// KeepProtectedSettings and SealReceivedProtectedSettings make all their
// changes in one rewrite of receivedIni (AddReceivedSettingsSealing adds
// them to the caller's edit). Each protected key is read before
// its change is added and none is read again, nor is the master read after
// its removal is added, so the reads see the file as it was.
bool KeepProtectedSettings(const std::string& receivedIni, const std::string& currentIni) {
  platform::IniEdit edit;
  for (const ProtectedSetting& s : kProtectedSettings) {
    char value[kBufferSize] = {};
    Wiper wipeValue{value, sizeof value};
    platform::GetIniString(s.section, s.key, "", value, sizeof value, receivedIni);
    if (value[0] != '\0' && HasCurrentPrefix(value)) {
      char plain[kBufferSize];
      Wiper wipePlain{plain, sizeof plain};
      std::memcpy(plain, value, sizeof plain);
      if (DecipherSecret(plain) > 0) continue;  // protected under our key: the client's new value
    }
    char kept[kBufferSize] = {};
    Wiper wipeKept{kept, sizeof kept};
    platform::GetIniString(s.section, s.key, "", kept, sizeof kept, currentIni);
    if (kept[0] == '\0' && value[0] == '\0') continue;
    KeepCurrent(edit, s, kept);
  }
  char master[kBufferSize] = {};
  Wiper wipeMaster{master, sizeof master};
  platform::GetIniString("System", "master", "", master, sizeof master, receivedIni);
  if (master[0] != '\0') edit.DeleteKey(u"System", u"master");
  return edit.empty() || platform::WriteIniEdit(edit, receivedIni);
}

void AddReceivedSettingsSealing(const std::string& receivedIni, const std::string& currentIni,
                                platform::IniEdit& edit) {
  const std::string sendersMaster = OldMaster(receivedIni);
  for (const ProtectedSetting& s : kProtectedSettings) {
    char value[kBufferSize] = {};
    Wiper wipeValue{value, sizeof value};
    platform::GetIniString(s.section, s.key, "", value, sizeof value, receivedIni);
    if (value[0] == '\0') continue;
    char plain[kBufferSize] = {};
    Wiper wipePlain{plain, sizeof plain};
    if (HasCurrentPrefix(value)) {
      if (DecipherCurrent(value, plain) >= 0) continue;  // sealed under our own key already
    } else {
      if (DecipherOld(value, sendersMaster, plain) < 0) std::memcpy(plain, value, sizeof plain);
      if (EncipherSecret(plain) > 0) {
        SetStored(edit, s, plain);
        continue;
      }
    }
    char kept[kBufferSize] = {};
    Wiper wipeKept{kept, sizeof kept};
    platform::GetIniString(s.section, s.key, "", kept, sizeof kept, currentIni);
    KeepCurrent(edit, s, kept);
  }
  if (!sendersMaster.empty()) edit.DeleteKey(u"System", u"master");
}

bool SealReceivedProtectedSettings(const std::string& receivedIni, const std::string& currentIni) {
  platform::IniEdit edit;
  AddReceivedSettingsSealing(receivedIni, currentIni, edit);
  return edit.empty() || platform::WriteIniEdit(edit, receivedIni);
}

std::string MainIniPath() {
  if (DataFolder.empty()) return {};
  return platform::ResolveDataPath(DataFolder, "varnett.ini");
}


// ---- the secrets of the settings record ----

namespace {

constexpr uint8_t kSealedMark = 1;
constexpr size_t kSivBytes = 16;
constexpr size_t kSealOverhead = 1 + kSivBytes;  // the mark and the synthetic IV
constexpr size_t kWidestSecret = 256;
constexpr char kRecordKeyLabel[] = "ossary settings record secrets";

constexpr SettingsSecret kSettingsSecrets[] = {SettingsSecret::kPagerPassword,
                                               SettingsSecret::kMassNotificationPassword,
                                               SettingsSecret::kSmtpPassword, SettingsSecret::kSdsPassword};

struct SecretField {
  size_t offset;
  size_t width;
  const char* name;  // the associated data: a value belongs to its own field
};

SecretField FieldOf(SettingsSecret which) {
  switch (which) {
    case SettingsSecret::kPagerPassword:
      return {offsetof(BaseRecord, pagerPassword), sizeof(BaseRecord::pagerPassword), "pagerPassword"};
    case SettingsSecret::kMassNotificationPassword:
      return {offsetof(BaseRecord, massNotificationPassword), sizeof(BaseRecord::massNotificationPassword),
              "massNotificationPassword"};
    case SettingsSecret::kSmtpPassword:
      return {offsetof(BaseRecord, smtpPassword), sizeof(BaseRecord::smtpPassword), "smtpPassword"};
    case SettingsSecret::kSdsPassword:
      return {offsetof(BaseRecord, sdsPassword), sizeof(BaseRecord::sdsPassword), "sdsPassword"};
  }
  return {offsetof(BaseRecord, smtpPassword), sizeof(BaseRecord::smtpPassword), "smtpPassword"};
}
static_assert(sizeof(BaseRecord::pagerPassword) <= kWidestSecret && sizeof(BaseRecord::sdsPassword) <= kWidestSecret &&
              sizeof(BaseRecord::massNotificationPassword) <= kWidestSecret);

char* FieldIn(BaseRecord& record, const SecretField& f) { return reinterpret_cast<char*>(&record) + f.offset; }
const char* FieldIn(const BaseRecord& record, const SecretField& f) {
  return reinterpret_cast<const char*>(&record) + f.offset;
}

// The key of the record's secrets: derived from the master key, so that the
// record's cipher and the ini file's never share a key.
bool RecordKey(MasterKey& key) {
  MasterKey master{};
  Wiper wipe{master.data(), master.size()};
  if (ReadMasterKey(master) != KeyFile::kRead) return false;
  unsigned int length = 0;
  return HMAC(EVP_sha256(), master.data(), static_cast<int>(master.size()),
              reinterpret_cast<const uint8_t*>(kRecordKeyLabel), sizeof kRecordKeyLabel - 1, key.data(),
              &length) != nullptr &&
         length == key.size();
}

// AES-128-SIV (two 128-bit keys) of n bytes with the field's name as
// associated data; tag is the synthetic IV, written when enciphering and
// checked when deciphering.
bool Siv(bool encrypt, const MasterKey& key, const char* name, const uint8_t* in, size_t n, uint8_t* out,
         uint8_t* tag) {
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-SIV", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  bool ok = cipher != nullptr && ctx != nullptr &&
            EVP_CipherInit_ex2(ctx, cipher, key.data(), nullptr, encrypt ? 1 : 0, nullptr) == 1;
  if (ok && !encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kSivBytes), tag) == 1;
  ok = ok &&
       EVP_CipherUpdate(ctx, nullptr, &len, reinterpret_cast<const uint8_t*>(name), static_cast<int>(std::strlen(name))) ==
           1 &&
       EVP_CipherUpdate(ctx, out, &len, in, static_cast<int>(n)) == 1 && EVP_CipherFinal_ex(ctx, out + len, &len) == 1;
  if (ok && encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kSivBytes), tag) == 1;
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  return ok;
}

// Seals plain into the field; on failure the field is not touched and why
// says what failed.
bool Seal(BaseRecord& record, SettingsSecret which, std::string_view plain, const char*& why) {
  const SecretField f = FieldOf(which);
  char* field = FieldIn(record, f);
  if (plain.empty()) {
    OPENSSL_cleanse(field, f.width);
    return true;
  }
  if (plain.size() > f.width - kSealOverhead - 1 || plain.find('\0') != std::string_view::npos) {
    why = "longer than its field's protected form can hold";
    return false;
  }
  MasterKey key{};
  Wiper wipeKey{key.data(), key.size()};
  if (!RecordKey(key)) {
    why = "no readable master key file";
    return false;
  }
  uint8_t body[kWidestSecret] = {};  // the text, its NUL and zero padding
  Wiper wipeBody{body, sizeof body};
  std::memcpy(body, plain.data(), plain.size());
  uint8_t sealed[kWidestSecret] = {};
  sealed[0] = kSealedMark;
  if (!Siv(true, key, f.name, body, f.width - kSealOverhead, sealed + kSealOverhead, sealed + 1)) {
    why = "cipher failed";
    return false;
  }
  std::memcpy(field, sealed, f.width);
  return true;
}

}  // namespace

size_t SettingsSecretWidth(SettingsSecret which) { return FieldOf(which).width; }

size_t MaxSettingsSecretLength(SettingsSecret which) { return FieldOf(which).width - kSealOverhead - 1; }

bool StoreSettingsSecret(BaseRecord& record, SettingsSecret which, std::string_view plain) {
  const char* why = "";
  if (Seal(record, which, plain, why)) return true;
  char message[128];
  std::snprintf(message, sizeof message, "secret not stored: %s", why);
  LOG_ERROR(message);
  return false;
}

bool ReadSettingsSecret(const BaseRecord& record, SettingsSecret which, std::string& plain) {
  plain.clear();
  const SecretField f = FieldOf(which);
  const char* field = FieldIn(record, f);
  if (static_cast<uint8_t>(field[0]) != kSealedMark) {
    plain = platform::FieldText(field, f.width);
    return true;
  }
  MasterKey key{};
  Wiper wipeKey{key.data(), key.size()};
  if (!RecordKey(key)) {
    DecipherFailed(DecipherFailure::kNoKey, "stored secret cannot be deciphered: no readable master key file");
    return false;
  }
  uint8_t tag[kSivBytes];
  std::memcpy(tag, field + 1, sizeof tag);
  uint8_t body[kWidestSecret] = {};
  Wiper wipeBody{body, sizeof body};
  const size_t n = f.width - kSealOverhead;
  if (!Siv(false, key, f.name, reinterpret_cast<const uint8_t*>(field) + kSealOverhead, n, body, tag)) {
    DecipherFailed(DecipherFailure::kRefused, "stored secret cannot be deciphered: wrong master key or altered value");
    return false;
  }
  g_lastFailure = DecipherFailure::kNone;
  plain.assign(reinterpret_cast<const char*>(body), strnlen(reinterpret_cast<const char*>(body), n));
  return true;
}

void ProtectSettingsSecrets(BaseRecord& record) {
  for (SettingsSecret which : kSettingsSecrets) {
    const SecretField f = FieldOf(which);
    const char* field = FieldIn(record, f);
    if (field[0] == '\0' || static_cast<uint8_t>(field[0]) == kSealedMark) continue;
    char plain[kWidestSecret] = {};
    Wiper wipe{plain, sizeof plain};
    std::memcpy(plain, field, f.width);
    const char* why = "";
    if (!Seal(record, which, std::string_view(plain, strnlen(plain, f.width)), why)) {
      char message[128];
      std::snprintf(message, sizeof message, "a secret of the settings record stays in its plain form: %s", why);
      LOG_ERROR(message);
    }
  }
  // The legacy link key is read only while varnett.ini has no link key.
  const auto* legacy = record.legacyLinkKey;
  if (std::all_of(legacy, legacy + sizeof record.legacyLinkKey, [](uint8_t b) { return b == 0; })) return;
  const std::string ini = MainIniPath();
  if (ini.empty()) return;
  char key[kBufferSize] = {};
  Wiper wipe{key, sizeof key};
  platform::GetIniString("encryption", "key", "", key, sizeof key, ini);
  if (key[0] != '\0') OPENSSL_cleanse(record.legacyLinkKey, sizeof record.legacyLinkKey);
}
