/*
 * Decides whether a client address and password may use the station, and edits the list file
 * behind that decision. The file has one section per address, ip1, ip2 and so on, each with its
 * own password1, password2 and so on; numbering without gaps is what the readers rely on. A
 * request is decoded, looked up in a cache tied to the file's stamp, and only on a miss checked
 * against the file. The editing functions read a snapshot, collect their changes in one IniEdit
 * and write it once. New passwords are stored as salted hashes, and start-up converts older lists
 * to this form.
 */
#include "station/network/client_access.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/network/link_protocol.h"

namespace {

// PBKDF2-HMAC-SHA-256. The count keeps a check of a full section (255
// passwords) well under a second, inside the link's 10-s read budget; it is
// stored with each hash, so a later count still reads older hashes.
constexpr int kPbkdf2Iterations = 1000;
// Upper limit for the count read from a stored value, so a damaged entry cannot tie up a check
// with an enormous number of rounds.
constexpr int kPbkdf2MaxIterations = 1000000;
// Used for new hashes only. A stored salt may have another length, since ClientPasswordMatches
// takes the salt from the value itself.
constexpr size_t kSaltBytes = 16;
// The full output length of SHA-256; a stored hash of another length is refused.
constexpr size_t kHashBytes = 32;
// Also the mark that tells a hashed value from a plain one left by an older installation.
constexpr std::string_view kProtectedPrefix = "pbkdf2-sha256$";

// The default that tells an absent key from a present one: no file yields it.
const std::u16string kAbsent(1, u'\uFFFF');

std::u16string U16(std::string_view text) { return platform::Cp1252ToU16(text); }
// Sections count from 1, while the indexes of the editing functions count from 0: index 0 is
// section "ip1".
std::u16string Section(int32_t n) { return U16("ip" + std::to_string(n)); }
std::u16string PasswordKey(int32_t k) { return U16("password" + std::to_string(k)); }

std::string Hex(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

// Accepts only whole pairs of hex digits: "a7" gives one byte, "a" and "7g" fail. On failure out
// may hold the bytes read so far, so callers must not use it.
bool Unhex(std::string_view text, std::vector<uint8_t>& out) {
  if (text.empty() || text.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    uint8_t byte = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
    if (ec != std::errc() || end != text.data() + i + 2) return false;
    out.push_back(byte);
  }
  return true;
}

// Succeeds only when OpenSSL returns 1; after a failure the contents of out must not be used.
bool Derive(std::string_view password, const std::vector<uint8_t>& salt, int iterations, uint8_t out[kHashBytes]) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                           static_cast<int>(salt.size()), iterations, EVP_sha256(), kHashBytes, out) == 1;
}

// One read of the list file.
class ListReader {
 public:
  explicit ListReader(const std::string& path) : ini_(path) {}
  // Keeps an absent key apart from one that is present but empty: the first gives no value, the
  // second an empty string. The loops below end only at an absent key.
  std::optional<std::string> Get(const std::u16string& section, const std::u16string& key) const {
    const std::u16string value = ini_.Value(section, key, kAbsent);
    if (value == kAbsent) return std::nullopt;
    return platform::U16ToCp1252(value);
  }
  std::vector<std::string> Addresses() const {
    std::vector<std::string> out;
    // Reading stops at the first missing number: with ip1, ip2 and ip4 only two addresses are
    // found. Removing an entry must therefore close the gap.
    for (int32_t n = 1; n <= kClientAccessMaxAddresses; ++n) {
      std::optional<std::string> ip = Get(Section(n), u"ip");
      if (!ip) break;
      out.push_back(std::move(*ip));
    }
    return out;
  }
  std::vector<std::string> Passwords(int32_t sectionNumber) const {
    std::vector<std::string> out;
    // The same rule as for addresses: a missing number hides all passwords after it.
    for (int32_t k = 1; k <= kClientAccessMaxPasswords; ++k) {
      std::optional<std::string> value = Get(Section(sectionNumber), PasswordKey(k));
      if (!value) break;
      out.push_back(std::move(*value));
    }
    return out;
  }

 private:
  platform::IniSnapshot ini_;
};

// The kind of admission; *listed tells whether a section covers the address.
int32_t Accepts(const std::string& path, const char* address, const std::string& password, bool* listed) {
  const ListReader list(path);
  const std::vector<std::string> addresses = list.Addresses();
  int32_t chosen = 0;
  for (size_t i = 0; i < addresses.size(); ++i) {
    // An exact address wins over the entry for any client, wherever the two stand. If section 1 is
    // for any client and section 2 names this address, section 2 is chosen and the passwords of
    // section 1 are not tried.
    if (addresses[i] == address) {
      chosen = static_cast<int32_t>(i) + 1;
      break;
    }
    if (addresses[i] == kAnyClientAddress) chosen = static_cast<int32_t>(i) + 1;
  }
  *listed = chosen != 0;
  if (chosen == 0) return 0;
  // "None" admits the client, but only a matching stored password admits it
  // by its password.
  int32_t kind = 0;
  // The loop goes on after "None", so a matching password later in the section still raises the
  // result to admission by password. Each hashed value tried costs one full derivation.
  for (const std::string& stored : list.Passwords(chosen)) {
    if (stored == kNoPasswordNeeded) {
      kind = kClientAdmittedWithoutPassword;
    } else if (ClientPasswordMatches(stored, password)) {
      return kClientAdmittedByPassword;
    }
  }
  return kind;
}

// Accepted (address, password) pairs of one version of the list file.
struct AccessCache {
  std::mutex mutex;
  // The path belongs to the cache's identity as well: after a change of the data folder an equal
  // stamp must not bring back answers from another file.
  std::string path;
  std::optional<platform::FileStamp> stamp;
  std::unordered_map<std::string, int32_t> accepted;  // pair -> its kind
};
// At this size the whole cache is emptied instead of dropping single entries; the next requests
// simply read the file again.
constexpr size_t kCacheLimit = 1024;

AccessCache& Cache() {
  static AccessCache cache;
  return cache;
}

// Guards the function below, which a test may replace while a link thread is asking for access.
std::mutex g_testAccessMutex;
std::function<int32_t(const char*, const uint8_t*)> g_testAccess;

// The edit that leaves section n as ip and passwords.
void WriteSection(platform::IniEdit& edit, int32_t n, const std::string& ip, const std::vector<std::string>& passwords) {
  const std::u16string section = Section(n);
  // Deleting first removes passwords beyond the new list: writing 2 over a section that had 5
  // leaves no password3 to password5 behind.
  edit.DeleteSection(section);
  edit.Set(section, u"ip", U16(ip));
  for (size_t k = 0; k < passwords.size(); ++k) {
    edit.Set(section, PasswordKey(static_cast<int32_t>(k) + 1), U16(passwords[k]));
  }
}

ClientAccessResult Write(const platform::IniEdit& edit, const std::string& path) {
  return platform::WriteIniEdit(edit, path) ? ClientAccessResult::kDone : ClientAccessResult::kFileError;
}

// A field filled to its last byte has no terminating null, so the length is bounded by the field
// size.
std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// The ten older client texts of base.dat: addresses and passwords, in order,
// without the empty ones. Clears them in base.dat and in the settings the
// station runs on, so they never come back.
bool HasClientTexts(const BaseRecord& r) {
  for (int i = 0; i < 10; ++i) {
    if (r.legacyClientAddresses[i][0] != 0 || r.legacyClientPasswords[i][0] != 0) return true;
  }
  return false;
}

// Either pointer may be null: the texts are then cleared without being returned, which is what
// start-ups after the first conversion ask for.
void TakeBaseClientTexts(std::vector<std::string>* addresses, std::vector<std::string>* passwords) {
  if (ActiveSettings != nullptr) {
    // The settings in use were read from base.dat at this start: when they
    // hold none of the texts, neither does the file, which is then not read
    // again (2.4 MB).
    platform::CriticalSectionLock lock(ActiveSettingsLock);
    if (!HasClientTexts(*ActiveSettings)) return;
  }
  auto record = std::make_unique<BaseRecord>();
  BaseRecord* rec = record.get();
  // A short or failed read ends here, before anything is cleared or written back.
  if (read_base(&rec) != kBaseRecordSize) return;
  bool any = false;
  for (int i = 0; i < 10; ++i) {
    const std::string address = Text(rec->legacyClientAddresses[i], sizeof rec->legacyClientAddresses[i]);
    const std::string password = Text(rec->legacyClientPasswords[i], sizeof rec->legacyClientPasswords[i]);
    // Empty fields are skipped separately in each list, so position i in one does not belong to
    // position i in the other. The caller treats them as independent lists.
    if (addresses != nullptr && !address.empty()) addresses->push_back(address);
    if (passwords != nullptr && !password.empty()) passwords->push_back(password);
    any = any || !address.empty() || !password.empty();
  }
  if (!any) return;
  auto clear = [](BaseRecord& r) {
    std::memset(r.legacyClientAddresses, 0, sizeof r.legacyClientAddresses);
    std::memset(r.legacyClientPasswords, 0, sizeof r.legacyClientPasswords);
  };
  // The whole record is written back with only these fields zeroed. The settings in memory are
  // cleared too, since a later save of them would bring the texts back.
  clear(*rec);
  write_base(&rec);
  if (ActiveSettings != nullptr) {
    platform::CriticalSectionLock lock(ActiveSettingsLock);
    clear(*ActiveSettings);
  }
}

}  // namespace

std::string ClientAccessPath() { return platform::ResolveDataPath(DataFolder, kClientAccessFile); }
std::string ClientAccessStagingPath() { return platform::ResolveDataPath(DataFolder, kClientAccessStagingFile); }

// Builds prefix, count, salt and hash, separated by dollar signs. With 1,000 rounds that is 14 + 4
// + 1 + 32 + 1 + 64 = 116 characters. The salt is new on each call, so the same password gives a
// different text every time, and duplicates can only be found with ClientPasswordMatches.
std::string ProtectClientPassword(std::string_view password) {
  std::vector<uint8_t> salt(kSaltBytes);
  uint8_t hash[kHashBytes];
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1 ||
      !Derive(password, salt, kPbkdf2Iterations, hash)) {
    return {};  // no value rather than a weak one; it then accepts nothing
  }
  std::string out(kProtectedPrefix);
  out += std::to_string(kPbkdf2Iterations);
  out += '$';
  out += Hex(salt.data(), salt.size());
  out += '$';
  out += Hex(hash, sizeof hash);
  // Unlike a plain memset before the buffer goes out of scope, OPENSSL_cleanse is not optimised
  // away.
  OPENSSL_cleanse(hash, sizeof hash);
  return out;
}

bool IsProtectedClientPassword(std::string_view stored) { return stored.starts_with(kProtectedPrefix); }

// Handles the three stored forms: "None" matches any password, a plain value must be equal, and a
// hashed one is derived again with its own salt and count. An empty stored value matches nothing,
// not even an empty password.
bool ClientPasswordMatches(std::string_view stored, std::string_view password) {
  if (stored == kNoPasswordNeeded) return true;
  if (!IsProtectedClientPassword(stored)) return !stored.empty() && stored == password;
  // pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>; a malformed one matches nothing.
  std::string_view rest = stored.substr(kProtectedPrefix.size());
  const size_t first = rest.find('$');
  if (first == std::string_view::npos) return false;
  const size_t second = rest.find('$', first + 1);
  if (second == std::string_view::npos) return false;
  int iterations = 0;
  const std::string_view count = rest.substr(0, first);
  const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), iterations);
  // The whole field must be a number in range: "1000x", 0, a negative count and one that overflows
  // int are all refused before any hashing.
  if (ec != std::errc() || end != count.data() + count.size() || iterations < 1 ||
      iterations > kPbkdf2MaxIterations) {
    return false;
  }
  std::vector<uint8_t> salt, expected;
  // The salt may have at most 64 bytes, or 128 hex digits; the hash must have exactly 32 bytes. A
  // further dollar sign ends up in the hash part and fails as a non-hex digit.
  if (!Unhex(rest.substr(first + 1, second - first - 1), salt) || salt.size() > 64 ||
      !Unhex(rest.substr(second + 1), expected) || expected.size() != kHashBytes) {
    return false;
  }
  uint8_t hash[kHashBytes];
  if (!Derive(password, salt, iterations, hash)) return false;
  // CRYPTO_memcmp takes the same time wherever the first difference lies, so the duration does not
  // tell how much of the hash agreed.
  const bool same = CRYPTO_memcmp(hash, expected.data(), kHashBytes) == 0;
  OPENSSL_cleanse(hash, sizeof hash);
  return same;
}

int32_t FindClientAccess(const char* dottedAddress, const uint8_t credential[20]) {
  return FindClientAccessKind(dottedAddress, credential) != 0 ? 1 : 0;
}

// Returns 0 for a refusal, otherwise the kind of admission. A test function takes precedence over
// everything else, then come the null checks, the file stamp, the cache and finally the list
// itself. The address counts as listed even when the password is wrong, so a caller can tell the
// two refusals apart.
int32_t FindClientAccessKind(const char* dottedAddress, const uint8_t credential[20], bool* addressListed) {
  bool listed = false;
  // With a null argument the local variable takes its place, so the code below can write through
  // the pointer without checking it each time.
  if (addressListed == nullptr) addressListed = &listed;
  *addressListed = false;
  std::function<int32_t(const char*, const uint8_t*)> testAccess;
  {
    std::lock_guard<std::mutex> lock(g_testAccessMutex);
    // The function is copied under the lock and called outside it, so it may run long or replace
    // itself without a deadlock.
    testAccess = g_testAccess;
  }
  if (testAccess) return std::clamp(testAccess(dottedAddress, credential), 0, kClientAdmittedByPassword);
  if (dottedAddress == nullptr || credential == nullptr) return 0;
  char password[21];
  DecodeLinkCredential(credential, password);
  std::string key = dottedAddress;
  key += '\n';
  key += password;

  const std::string path = ClientAccessPath();
  // The stamp is taken before the read: a change during the read gives the
  // next request another stamp, which drops what this one remembers.
  const std::optional<platform::FileStamp> stamp = platform::FileStampOf(path);
  if (!stamp) return 0;  // no list: every client is refused
  AccessCache& cache = Cache();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Another path or stamp means another version of the list: all remembered answers go,
    // including those of addresses that did not change.
    if (cache.path != path || cache.stamp != stamp) {
      cache.accepted.clear();
      cache.path = path;
      cache.stamp = stamp;
    } else if (const auto found = cache.accepted.find(key); found != cache.accepted.end()) {
      *addressListed = true;
      return found->second;
    }
  }
  // Runs without the cache lock, because hashing a long section takes time and other clients
  // should not wait for it. Two requests for the same pair may both do the work; the second
  // emplace then changes nothing.
  const int32_t kind = Accepts(path, dottedAddress, password, addressListed);
  OPENSSL_cleanse(password, sizeof password);
  // Refusals are not remembered, so varying wrong passwords cannot push accepted pairs out of the
  // cache.
  if (kind != 0) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    // While this thread was hashing, another may have moved the cache to a newer file. The answer
    // belongs to the old one and is then not stored.
    if (cache.path == path && cache.stamp == stamp) {
      if (cache.accepted.size() >= kCacheLimit) cache.accepted.clear();
      cache.accepted.emplace(std::move(key), kind);
    }
  }
  return kind;
}

// An empty function switches back to the real list.
void SetClientAccessForTest(std::function<int32_t(const char*, const uint8_t*)> access) {
  std::lock_guard<std::mutex> lock(g_testAccessMutex);
  g_testAccess = std::move(access);
}

// Brings the list to its current form at start-up. Version 0, which is also what a missing file
// gives, takes the texts from base.dat; version 1 splits the parallel lists of the file into
// sections; from version 2 on only plain passwords are hashed. All changes are collected in one
// edit.
void CreateClientAccessList() {
  if (IsClientStation) return;  // the server station's list; a client keeps none
  const std::string path = ClientAccessPath();
  const int version = platform::GetIniInt("varnettgate", "conversion", 0, path);
  // base.dat's older texts are read only by the first conversion; they are
  // cleared at every start they are found.
  std::vector<std::string> baseAddresses, basePasswords;
  TakeBaseClientTexts(version < 1 ? &baseAddresses : nullptr, version < 1 ? &basePasswords : nullptr);
  platform::IniEdit edit;
  if (version < 2) {
    // The older forms: parallel address and password lists, in base.dat (before
    // version 1) or as [varnettgate] ip<n> and password<n>.
    std::vector<std::string> addresses, passwords;
    if (version < 1) {
      addresses = std::move(baseAddresses);
      passwords = std::move(basePasswords);
      edit.DeleteSection(u"varnettgate");
    } else {
      const ListReader list(path);
      for (int32_t n = 1; n <= 256; ++n) {
        std::optional<std::string> ip = list.Get(u"varnettgate", U16("ip" + std::to_string(n)));
        edit.DeleteKey(u"varnettgate", U16("ip" + std::to_string(n)));
        // Missing or empty ends the old address list. The key is deleted before the test, so the
        // empty one that ends it goes as well.
        if (!ip || ip->empty()) break;
        addresses.push_back(std::move(*ip));
      }
      for (int32_t k = 1; k <= 256; ++k) {
        std::optional<std::string> value = list.Get(u"varnettgate", PasswordKey(k));
        if (!value || value->empty()) break;
        passwords.push_back(std::move(*value));
      }
      // Reading stopped at the first gap, but deleting covers all 256 numbers, so plain passwords
      // after a gap do not stay in the file.
      for (int32_t k = 1; k <= 256; ++k) edit.DeleteKey(u"varnettgate", PasswordKey(k));
    }
    if (addresses.size() > static_cast<size_t>(kClientAccessMaxAddresses)) addresses.resize(kClientAccessMaxAddresses);
    if (passwords.size() > static_cast<size_t>(kClientAccessMaxPasswords)) passwords.resize(kClientAccessMaxPasswords);
    // The old form could hold passwords without addresses. An entry for any client keeps those
    // passwords usable from everywhere.
    if (addresses.empty()) addresses.push_back(kAnyClientAddress);
    std::vector<std::string> stored;
    // Each password is hashed once and the result is shared by all sections, which keeps the start
    // short. In the old form every password was valid for every address, so 2 addresses and 3
    // passwords become 2 sections with the same 3 values.
    for (const std::string& password : passwords) {
      stored.push_back(password == kNoPasswordNeeded ? password : ProtectClientPassword(password));
    }
    for (size_t n = 0; n < addresses.size(); ++n) {
      WriteSection(edit, static_cast<int32_t>(n) + 1, addresses[n], stored);
    }
    // The version mark is part of the same edit as the converted sections, so the next start takes
    // the branch for the current form.
    edit.Set(u"varnettgate", u"conversion", u"2");
  } else {
    // The current form: plain passwords of an older installation are hashed.
    const ListReader list(path);
    const std::vector<std::string> addresses = list.Addresses();
    for (size_t n = 1; n <= addresses.size(); ++n) {
      const std::vector<std::string> passwords = list.Passwords(static_cast<int32_t>(n));
      for (size_t k = 0; k < passwords.size(); ++k) {
        const std::string& value = passwords[k];
        // Values already in final form are skipped. Once everything is hashed the edit stays
        // empty, and later starts leave the file and its stamp untouched.
        if (value == kNoPasswordNeeded || value.empty() || IsProtectedClientPassword(value)) continue;
        edit.Set(Section(static_cast<int32_t>(n)), PasswordKey(static_cast<int32_t>(k) + 1),
                 U16(ProtectClientPassword(value)));
      }
    }
  }
  if (!edit.empty()) platform::WriteIniEdit(edit, path);
}

std::vector<std::string> LoadClientAddresses(const std::string& path) { return ListReader(path).Addresses(); }

// The full list is reported before the entry is looked at, so at the maximum even an empty address
// gives kMaximumExceeded. The comparison is by text, with no normalising of the address.
ClientAccessResult AddClientAddress(const std::string& path, std::string_view address) {
  const ListReader list(path);
  const std::vector<std::string> addresses = list.Addresses();
  if (addresses.size() >= static_cast<size_t>(kClientAccessMaxAddresses)) return ClientAccessResult::kMaximumExceeded;
  if (address.empty() || address == "0.0.0.0") return ClientAccessResult::kNothingEntered;
  for (const std::string& a : addresses) {
    if (a == address) return ClientAccessResult::kDuplicate;
  }
  // A new address starts with a copy of the first section's passwords, hashes included; in an
  // empty list it starts with none and admits nobody until one is added.
  const std::vector<std::string> passwords = addresses.empty() ? std::vector<std::string>{} : list.Passwords(1);
  platform::IniEdit edit;
  WriteSection(edit, static_cast<int32_t>(addresses.size()) + 1, std::string(address), passwords);
  return Write(edit, path);
}

ClientAccessResult RemoveClientAddress(const std::string& path, int32_t index) {
  const ListReader list(path);
  const std::vector<std::string> addresses = list.Addresses();
  const int32_t count = static_cast<int32_t>(addresses.size());
  if (index < 0 || index >= count) return ClientAccessResult::kNothingSelected;
  platform::IniEdit edit;
  // Moves the later sections down by one. With 4 addresses and index 1, section 2 takes the third
  // entry, section 3 the fourth, and section 4 is deleted below. The reads come from the snapshot,
  // so a section already overwritten in the edit does not disturb them.
  for (int32_t n = index + 1; n < count; ++n) WriteSection(edit, n, addresses[n], list.Passwords(n + 1));
  edit.DeleteSection(Section(count));
  return Write(edit, path);
}

ClientAccessResult RemoveAllClientAddresses(const std::string& path) {
  platform::IniEdit edit;
  // Goes through all possible numbers and not just the addresses found, so sections behind a gap
  // in the numbering disappear too.
  for (int32_t n = 1; n <= kClientAccessMaxAddresses; ++n) edit.DeleteSection(Section(n));
  return Write(edit, path);
}

std::vector<std::string> LoadClientPasswords(const std::string& path, int32_t index) {
  const ListReader list(path);
  // An index outside the list gives an empty result, the same as an address without passwords.
  if (index < 0 || index >= static_cast<int32_t>(list.Addresses().size())) return {};
  return list.Passwords(index + 1);
}

ClientAccessResult AddClientPassword(const std::string& path, int32_t index, std::string_view password) {
  const ListReader list(path);
  const int32_t count = static_cast<int32_t>(list.Addresses().size());
  const std::vector<std::string> passwords =
      index >= 0 && index < count ? list.Passwords(index + 1) : std::vector<std::string>{};
  // For an index outside the list the passwords are empty, so this test passes and the next line
  // reports the missing selection.
  if (passwords.size() >= static_cast<size_t>(kClientAccessMaxPasswords)) return ClientAccessResult::kMaximumExceeded;
  if (index < 0 || index >= count) return ClientAccessResult::kNothingSelected;
  if (password.empty()) return ClientAccessResult::kNothingEntered;
  // Stored hashes cannot be compared as text because each has its own salt, so the new password is
  // checked against every entry, at one derivation each.
  for (const std::string& stored : passwords) {
    // "None" is a stored value of its own, not a match for every new password.
    if (stored == kNoPasswordNeeded ? password == kNoPasswordNeeded : ClientPasswordMatches(stored, password)) {
      return ClientAccessResult::kDuplicate;
    }
  }
  // "None" is stored as it stands; hashed, it would turn into an ordinary password and no longer
  // open the address without one.
  const std::string value = password == kNoPasswordNeeded ? std::string(password) : ProtectClientPassword(password);
  // An empty value means that no salt or hash could be made; nothing is written then.
  if (value.empty()) return ClientAccessResult::kFileError;
  platform::IniEdit edit;
  edit.Set(Section(index + 1), PasswordKey(static_cast<int32_t>(passwords.size()) + 1), U16(value));
  return Write(edit, path);
}

ClientAccessResult RemoveClientPassword(const std::string& path, int32_t index, int32_t passwordIndex) {
  const ListReader list(path);
  if (index < 0 || index >= static_cast<int32_t>(list.Addresses().size())) return ClientAccessResult::kNothingSelected;
  const std::vector<std::string> passwords = list.Passwords(index + 1);
  const int32_t count = static_cast<int32_t>(passwords.size());
  if (passwordIndex < 0 || passwordIndex >= count) return ClientAccessResult::kNothingSelected;
  platform::IniEdit edit;
  const std::u16string section = Section(index + 1);
  // Moves the later values down as stored; a hash carries its own salt and count, so it stays
  // valid under another number. With 3 passwords and index 0, password1 takes the second and
  // password2 the third.
  for (int32_t k = passwordIndex + 1; k < count; ++k) edit.Set(section, PasswordKey(k), U16(passwords[k]));
  // The last number is now a copy of the one before it and has to go, or the final password would
  // appear twice. When the last entry itself is removed, this is the only change.
  edit.DeleteKey(section, PasswordKey(count));
  return Write(edit, path);
}

ClientAccessResult RemoveAllClientPasswords(const std::string& path, int32_t index) {
  const ListReader list(path);
  const std::vector<std::string> addresses = list.Addresses();
  if (index < 0 || index >= static_cast<int32_t>(addresses.size())) return ClientAccessResult::kNothingSelected;
  platform::IniEdit edit;
  // The section keeps its address but holds no password, so it refuses its clients. Because an
  // exact address wins in Accepts, an entry for any client does not let them in either.
  WriteSection(edit, index + 1, addresses[index], {});
  return Write(edit, path);
}
