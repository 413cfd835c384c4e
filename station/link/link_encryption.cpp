#include "station/link/link_encryption.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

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
constexpr const char* kSealedPrefix = "v2:";  // the protected form of a stored secret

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

template <typename Text>
void Cleanse(Text& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size() * sizeof text[0]);
  text.clear();
}

int32_t Fail(uint8_t* buffer, int32_t length) {
  if (buffer != nullptr && length > 0) std::memset(buffer, 0, static_cast<size_t>(length));
  return -1;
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

namespace {

// ReadLinkKeySet; holdable is false when the stored key is sealed but could
// not be deciphered (no master key file yet, another installation's key).
bool ReadKeySet(bool previous, LinkKeySet& set, bool& holdable) {
  holdable = true;
  const std::string ini = MainIniPath();
  char mode[7] = {};
  platform::GetIniString(kEncryptionSection, previous ? kModePreviousKey : kModeKey, "legacy", mode, sizeof mode, ini);
  set.aes = IsAesMode(mode);
  char key[kValueBuffer] = {};
  platform::GetIniString(kEncryptionSection, previous ? kKeyPreviousKey : kKeyKey, "", key, sizeof key, ini);
  if (key[0] == '\0') return ReadDefaultLinkKey(set.keyText);
  const bool sealed = std::strncmp(key, kSealedPrefix, std::strlen(kSealedPrefix)) == 0;
  holdable = DecipherSecret(key) > 0 || !sealed;
  set.keyText = key;
  OPENSSL_cleanse(key, sizeof key);
  return true;
}

}  // namespace

bool ReadLinkKeySet(bool previous, LinkKeySet& set) {
  bool holdable = false;
  return ReadKeySet(previous, set, holdable);
}

namespace {

// The key sets the frames use, held between frames so that a frame costs no
// decipher of its key. Before each use the settings a set was read from are
// compared with the files' current values (served by the ini parse cache,
// which parses a file again only when its identity or stamp changed): any
// difference reads and deciphers the set again, so a changed key is in force
// from the very next frame. The keys stay in this process's memory only and
// are wiped when a set is replaced or dropped. A set that could not be read
// or whose stored key could not be deciphered is not held: it is read again
// at every frame, as its errors are reported.
struct HeldKeySet {
  bool valid = false;
  bool previous = false;
  uint64_t lastUse = 0;
  // What the set was read from: the file paths and the raw values.
  std::string iniPath;
  std::u16string mode, key, oldMaster;
  bool usedDefault = false;
  std::string installPath;
  std::u16string defaultKey;
  // The set as the ciphers use it.
  bool aes = false;
  bool legacyUsable = false;
  uint8_t legacyKey[16] = {};
  bool aesUsable = false;
  std::string aesKeyText;  // the 32 groups in canonical form, as the library's Init takes them

  void Wipe() {
    for (std::u16string* s : {&mode, &key, &oldMaster, &defaultKey}) Cleanse(*s);
    Cleanse(aesKeyText);
    OPENSSL_cleanse(legacyKey, sizeof legacyKey);
    valid = legacyUsable = aesUsable = usedDefault = false;
  }
  ~HeldKeySet() { Wipe(); }
};

// A few sets: the current and the previous one of a data folder, and of
// another folder a test station switches to.
constexpr size_t kHeldSets = 4;
HeldKeySet g_held[kHeldSets];
uint64_t g_heldUses = 0;
std::mutex g_heldLock;

// The raw settings a set depends on, as the files hold them now.
struct RawSettings {
  std::u16string mode, key, oldMaster;
  ~RawSettings() {
    Cleanse(mode);
    Cleanse(key);
    Cleanse(oldMaster);
  }
};

RawSettings ReadRaw(const std::string& ini, bool previous) {
  const platform::IniSnapshot file(ini);
  const platform::IniSnapshot::Section encryption = file.FindSection(u"encryption");  // once for both keys
  RawSettings raw;
  raw.mode = encryption.Value(previous ? u"mode_previous" : u"mode", u"");
  raw.key = encryption.Value(previous ? u"key_previous" : u"key", u"");
  raw.oldMaster = file.Value(u"System", u"master", u"");
  return raw;
}

std::u16string InstallDefaultKey(const std::string& install) {
  return platform::IniSnapshot(install).Value(u"encryption", u"default_key", u"");
}

// Whether two texts hold the same units: one memcmp, where the texts'
// comparison is a loop over their units (at every frame).
bool SameUnits(const std::u16string& a, const std::u16string& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

bool StillCurrent(const HeldKeySet& held, const RawSettings& raw) {
  if (!SameUnits(held.mode, raw.mode) || !SameUnits(held.key, raw.key) || !SameUnits(held.oldMaster, raw.oldMaster))
    return false;
  if (!held.usedDefault) return true;
  const std::string install = platform::JoinPath(platform::ProgramFolder(), kInstallSettingsFile);
  if (install != held.installPath) return false;
  std::u16string now = InstallDefaultKey(install);
  const bool same = SameUnits(now, held.defaultKey);
  Cleanse(now);
  return same;
}

// Reads the set into held from the files; false when there is no key. held
// stays unheld (for this frame alone) when its key could not be deciphered.
bool Load(HeldKeySet& held, bool previous, const std::string& ini, RawSettings& raw) {
  held.Wipe();
  LinkKeySet set;
  KeyWiper wipe{set.keyText};
  bool holdable = false;
  if (!ReadKeySet(previous, set, holdable)) return false;
  held.previous = previous;
  held.iniPath = ini;
  held.mode.swap(raw.mode);
  held.key.swap(raw.key);
  held.oldMaster.swap(raw.oldMaster);
  held.usedDefault = held.key.empty();
  if (held.usedDefault) {
    held.installPath = platform::JoinPath(platform::ProgramFolder(), kInstallSettingsFile);
    held.defaultKey = InstallDefaultKey(held.installPath);
  }
  held.aes = set.aes;
  held.legacyUsable = ParseKeyText(set.keyText, held.legacyKey, 16) >= 16;
  uint8_t key[kAesKeyGroups];
  held.aesUsable = ParseKeyText(set.keyText, key, kAesKeyGroups) >= kAesKeyGroups;
  if (held.aesUsable) held.aesKeyText = FormatKeyText(key, sizeof key);
  OPENSSL_cleanse(key, sizeof key);
  held.valid = holdable;
  return true;
}

// The set in force, held or read now; nullptr when there is no key (logged).
// Called with g_heldLock held.
const HeldKeySet* CurrentKeySet(bool previous) {
  for (HeldKeySet& held : g_held) {
    if (!held.valid) held.Wipe();  // a set used for one frame only
  }
  const std::string ini = MainIniPath();
  RawSettings raw = ReadRaw(ini, previous);
  HeldKeySet* slot = nullptr;
  for (HeldKeySet& held : g_held) {
    if (held.valid && held.previous == previous && held.iniPath == ini) {
      slot = &held;
      break;
    }
  }
  if (slot != nullptr && StillCurrent(*slot, raw)) {
    slot->lastUse = ++g_heldUses;
    return slot;
  }
  if (slot == nullptr) {
    slot = &g_held[0];
    for (HeldKeySet& held : g_held) {
      if (!held.valid) {
        slot = &held;
        break;
      }
      if (held.lastUse < slot->lastUse) slot = &held;
    }
  }
  if (!Load(*slot, previous, ini, raw)) {
    slot->Wipe();
    return nullptr;
  }
  slot->lastUse = ++g_heldUses;
  return slot;  // when not holdable, used for this frame and replaced at the next
}

// Init with the set's 32 key bytes, 256 bits, no IV. The library is given a
// copy of the canonical key text: it splits its texts in place.
bool InitAes(const HeldKeySet& set) {
  if (!set.aesUsable) {
    Report(Problem::kMalformedKey, "link key is not a key text of 32 groups: AES frames not enciphered");
    return false;
  }
  char text[kValueBuffer];
  std::memcpy(text, set.aesKeyText.c_str(), set.aesKeyText.size() + 1);
  const bool ok = g_aes.init(text, 256, nullptr) == 1;
  OPENSSL_cleanse(text, sizeof text);
  if (!ok) Report(Problem::kLibraryRefused, "AES library refused the link key");
  return ok;
}

bool Xor(uint8_t* buffer, int32_t length, const HeldKeySet& set) {
  if (!set.legacyUsable) {
    Report(Problem::kMalformedKey, "link key is not a key text of 16 groups: legacy frames not enciphered");
    return false;
  }
  for (int32_t i = 0; i < length; ++i) buffer[i] ^= set.legacyKey[i % 16];
  return true;
}

}  // namespace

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
  std::lock_guard<std::mutex> hold(g_heldLock);
  const HeldKeySet* set = CurrentKeySet(usePrevious != 0);
  if (set == nullptr) return Fail(buffer, length);
  if (!set->aes || forceLegacy != 0) {
    if (!Xor(buffer, length, *set)) return Fail(buffer, length);
    g_problem = Problem::kNone;
    return length;
  }
  if (length > std::numeric_limits<int32_t>::max() - (kBlock - 1)) return Fail(buffer, length);
  const int32_t rounded = (length + kBlock - 1) / kBlock * kBlock;
  std::memset(buffer + length, 0, static_cast<size_t>(rounded - length));
  if (!AesAvailable() || !InitAes(*set) || g_aes.encrypt(buffer, rounded) != 1) return Fail(buffer, rounded);
  g_problem = Problem::kNone;
  return rounded;
}

int DecryptLinkFrame(uint8_t* buffer, int32_t length) {
  if (buffer == nullptr || length < 0) return 0;
  std::lock_guard<std::mutex> hold(g_heldLock);
  const HeldKeySet* set = CurrentKeySet(false);
  bool ok = set != nullptr;
  if (ok && !set->aes) {
    ok = Xor(buffer, length, *set);
  } else if (ok) {
    // A frame that is not whole blocks is noise or damage, not a setup fault.
    ok = length % kBlock == 0 && AesAvailable() && InitAes(*set) && g_aes.decrypt(buffer, length) == 1;
  }
  if (!ok) {
    Fail(buffer, length);
    return 0;
  }
  g_problem = Problem::kNone;
  return 1;
}
