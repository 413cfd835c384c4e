#include "station/link/link_encryption.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/dynlib.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/error_log.h"
#include "station/core/stored_secrets.h"

uint8_t AesModeFlag = 0;

namespace {

constexpr int kAesKeyGroups = 32;
constexpr int32_t kBlock = 16;
constexpr size_t kValueBuffer = 256;

// The binding of the AES library, held for the run of the program.
using InitFn = int (*)(char*, int, char*);
using CipherFn = int (*)(unsigned char*, int);
struct AesBinding {
  HMODULE module = nullptr;
  InitFn init = nullptr;
  CipherFn encrypt = nullptr;
  CipherFn decrypt = nullptr;
};
AesBinding g_aes;

// Why frames cannot be enciphered. Logged once when it starts, not for every
// frame of the 25 ms ticks; a frame that succeeds clears it.
enum class Problem { kNone, kNoKey, kMalformedKey, kNoLibrary, kLibraryRefused };
std::atomic<Problem> g_problem{Problem::kNone};

void Report(Problem problem, const char* message) {
  if (g_problem.exchange(problem) != problem) LOG_ERROR(message);
}

struct KeyWiper {
  std::string& text;
  ~KeyWiper() { OPENSSL_cleanse(text.data(), text.size()); }
};

int32_t Fail(uint8_t* buffer, int32_t length) {
  if (buffer != nullptr && length > 0) std::memset(buffer, 0, static_cast<size_t>(length));
  return -1;
}

// Init with the 32 key bytes of the key text, 256 bits, no IV. The library
// is given a canonical copy: it splits its texts in place.
bool InitAes(const std::string& keyText) {
  uint8_t key[kAesKeyGroups];
  if (ParseKeyText(keyText, key, kAesKeyGroups) < kAesKeyGroups) {
    OPENSSL_cleanse(key, sizeof key);
    Report(Problem::kMalformedKey, "link key is not a key text of 32 groups: AES frames not enciphered");
    return false;
  }
  std::string text = FormatKeyText(key, sizeof key);
  OPENSSL_cleanse(key, sizeof key);
  KeyWiper wipe{text};
  if (g_aes.init(text.data(), 256, nullptr) != 1) {
    Report(Problem::kLibraryRefused, "AES library refused the link key");
    return false;
  }
  return true;
}

bool Xor(uint8_t* buffer, int32_t length, const std::string& keyText) {
  if (!XorWithLegacyKey(buffer, static_cast<size_t>(length), keyText.c_str())) {
    Report(Problem::kMalformedKey, "link key is not a key text of 16 groups: legacy frames not enciphered");
    return false;
  }
  return true;
}

bool AesAvailable() {
  if (g_aes.module != nullptr) return true;
  Report(Problem::kNoLibrary, "AES mode is set but the AES library is not loaded: frames not enciphered");
  return false;
}

}  // namespace

bool IsAesMode(std::string_view mode) { return platform::EqualsNoCase(mode, "aes"); }

std::string FormatKeyText(const uint8_t* bytes, size_t count) {
  std::string text;
  text.reserve(count * 4);
  char group[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(group, sizeof group, "%03u", static_cast<unsigned>(bytes[i]));
    if (i != 0) text += '-';
    text += group;
  }
  return text;
}

bool ReadDefaultLinkKey(std::string& keyText) {
  const std::string path = platform::JoinPath(platform::ProgramFolder(), kInstallSettingsFile);
  char value[kValueBuffer] = {};
  platform::GetIniString(kEncryptionSection, kDefaultKeyKey, "", value, sizeof value, path);
  uint8_t bytes[kAesKeyGroups];
  const int groups = ParseKeyText(value, bytes, kAesKeyGroups);
  OPENSSL_cleanse(bytes, sizeof bytes);
  if (groups != kAesKeyGroups) {
    const bool missing = value[0] == '\0';
    OPENSSL_cleanse(value, sizeof value);
    Report(Problem::kNoKey, missing ? "no link key: varnett.ini has none and the installation settings give no default key"
                                    : "no link key: the installation's default key is not 32 groups of byte values");
    return false;
  }
  keyText = value;
  OPENSSL_cleanse(value, sizeof value);
  return true;
}

bool ReadLinkKeySet(bool previous, LinkKeySet& set) {
  const std::string ini = MainIniPath();
  char mode[7] = {};
  platform::GetIniString(kEncryptionSection, previous ? kModePreviousKey : kModeKey, "legacy", mode, sizeof mode, ini);
  set.aes = IsAesMode(mode);
  char key[kValueBuffer] = {};
  platform::GetIniString(kEncryptionSection, previous ? kKeyPreviousKey : kKeyKey, "", key, sizeof key, ini);
  if (key[0] == '\0') return ReadDefaultLinkKey(set.keyText);
  DecipherSecret(key);
  set.keyText = key;
  OPENSSL_cleanse(key, sizeof key);
  return true;
}

int LoadAesLibrary(int load) {
  if (load == 0) {
    if (g_aes.module != nullptr) FreeLibrary(g_aes.module);
    g_aes = AesBinding{};
    return 1;
  }
  if (g_aes.module != nullptr) return 1;
  HMODULE module = LoadLibrary("znv_aes.dll");
  if (module == nullptr) {
    const std::string message = "AES library znv_aes.dll not loaded, AES link mode unavailable: " + platform::LastLoadError();
    LOG_ERROR(message.c_str());
    return 0;
  }
  AesBinding binding{module, reinterpret_cast<InitFn>(GetProcAddress(module, "Init")),
                     reinterpret_cast<CipherFn>(GetProcAddress(module, "aes_encrypt")),
                     reinterpret_cast<CipherFn>(GetProcAddress(module, "aes_decrypt"))};
  if (binding.init == nullptr || binding.encrypt == nullptr || binding.decrypt == nullptr) {
    LOG_ERROR("AES library znv_aes.dll lacks Init, aes_encrypt or aes_decrypt, AES link mode unavailable");
    FreeLibrary(module);
    return 0;
  }
  g_aes = binding;
  return 1;
}

int32_t EncryptLinkFrame(uint8_t* buffer, int32_t length, int usePrevious, int forceLegacy) {
  if (buffer == nullptr || length < 0) return -1;
  LinkKeySet set;
  KeyWiper wipe{set.keyText};
  if (!ReadLinkKeySet(usePrevious != 0, set)) return Fail(buffer, length);
  if (!set.aes || forceLegacy != 0) {
    if (!Xor(buffer, length, set.keyText)) return Fail(buffer, length);
    g_problem = Problem::kNone;
    return length;
  }
  if (length > std::numeric_limits<int32_t>::max() - (kBlock - 1)) return Fail(buffer, length);
  const int32_t rounded = (length + kBlock - 1) / kBlock * kBlock;
  std::memset(buffer + length, 0, static_cast<size_t>(rounded - length));
  if (!AesAvailable() || !InitAes(set.keyText) || g_aes.encrypt(buffer, rounded) != 1) return Fail(buffer, rounded);
  g_problem = Problem::kNone;
  return rounded;
}

int DecryptLinkFrame(uint8_t* buffer, int32_t length) {
  if (buffer == nullptr || length < 0) return 0;
  LinkKeySet set;
  KeyWiper wipe{set.keyText};
  bool ok = ReadLinkKeySet(false, set);
  if (ok && !set.aes) {
    ok = Xor(buffer, length, set.keyText);
  } else if (ok) {
    // A frame that is not whole blocks is noise or damage, not a setup fault.
    ok = length % kBlock == 0 && AesAvailable() && InitAes(set.keyText) && g_aes.decrypt(buffer, length) == 1;
  }
  if (!ok) {
    Fail(buffer, length);
    return 0;
  }
  g_problem = Problem::kNone;
  return 1;
}
