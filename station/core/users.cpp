/*
 * Keeps the station's user accounts on disk and answers what the current user may do. Records are
 * unscrambled in memory with the installation's XOR key, changed there, and stored either in place
 * or by replacing the file. Editing goes through a staging copy: OpenUserStaging first, then the
 * append, update, delete and clear functions, then CommitUserStaging or DiscardUserStaging.
 * VerifyLogin and FindAutoLoginUser work on u2008 itself and hand the record to the caller;
 * neither sets CurrentUser. CurrentUser and NewPasswordIterations are shared globals without
 * locking.
 */
#include "station/core/users.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/random.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/error_log.h"
#include "station/core/password_hash.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui_strings.h"

// Static storage starts all zero, so nobody is logged in and every right is refused until a login
// or SetOpenAccess fills it.
UserRecord CurrentUser;
// Must stay between kMinPasswordIterations and kMaxPasswordIterations: UserPasswordMatches refuses
// a hash outside that range, even one stored a moment before.
uint32_t NewPasswordIterations = kPasswordIterations;

namespace {

// These are indexes into u_strings, so the texts follow the loaded language.
constexpr int kTextWarning = 30;
constexpr int kTextError = 32;
constexpr int kTextOpenAccess = 428;
constexpr int kTextAccountLocked = 703;
constexpr int kTextInvalidLogin = 704;
constexpr int kTextAutoLogin = 1071;

// The password field of a hashed record (512 bytes at offset 614):
//   0  u16 0xFFFF      no older text password starts with this unit
//   2  "PBKDF2S2"      the form's tag
//   10 u16 1           HMAC-SHA-256
//   12 u32             iterations
//   16 16 bytes        salt
//   32 32 bytes        hash over the password's UTF-16LE units
//   64 ..              zero
constexpr uint16_t kHashMarker = 0xFFFF;
constexpr char kHashTag[8] = {'P', 'B', 'K', 'D', 'F', '2', 'S', '2'};
constexpr uint16_t kHashSha256 = 1;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
constexpr size_t kPasswordUnits = 256;

#pragma pack(push, 1)
// Packed so that it overlays UserRecord::password byte for byte: 2 + 8 + 2 + 4 + 16 + 32 = 64
// bytes in use, and 448 more fill the 512. Changing a size or the order makes stored hashes
// unreadable; the asserts below catch most such slips when compiling.
struct PasswordHashField {
  uint16_t marker;
  char tag[8];
  uint16_t algorithm;
  uint32_t iterations;
  uint8_t salt[kSaltBytes];
  uint8_t hash[kHashBytes];
  uint8_t unused[512 - 64];
};
#pragma pack(pop)
static_assert(sizeof(PasswordHashField) == sizeof(UserRecord::password));
static_assert(offsetof(PasswordHashField, salt) == 16);
static_assert(offsetof(PasswordHashField, hash) == 32);

// Copies the bytes out instead of casting the pointer, which avoids aliasing and alignment trouble
// with the char16_t array.
PasswordHashField HashFieldOf(const UserRecord& user) {
  PasswordHashField field;
  std::memcpy(&field, user.password, sizeof field);
  return field;
}

// Turns the password into the exact bytes that are hashed: low byte first, whatever the host's
// byte order, so 'A' (U+0041) gives 41 00. Only the first 256 units count, so at most 512 bytes
// are hashed. Any change here invalidates the stored hashes.
std::string PasswordBytes(std::u16string_view password) {
  password = password.substr(0, kPasswordUnits);
  std::string bytes;
  bytes.reserve(password.size() * 2);
  for (char16_t unit : password) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// Used both for storing and for checking, so the two cannot drift apart. salt must point to 16
// bytes and out to room for 32. The temporary byte copy of the password is wiped whether or not
// the derivation worked.
bool DeriveHash(std::u16string_view password, const uint8_t* salt, uint32_t iterations, uint8_t* out) {
  std::string bytes = PasswordBytes(password);
  const bool ok = Pbkdf2HmacSha256(bytes, salt, kSaltBytes, iterations, out, kHashBytes);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return ok;
}

// ---- files ----

// Creates the file owner-only when missing and takes an existing one back to
// owner-only; false when it cannot be created.
bool EnsureOwnerOnlyFile(const std::string& path) {
  // O_CREAT without O_EXCL or O_TRUNC opens an existing file with its content intact; the 0600
  // applies only when the file is created. O_NONBLOCK keeps the open from waiting on a special
  // file, which S_ISREG then refuses.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Mask 077 picks the group and other bits: 0644 & 077 = 044, so the mode is changed, while 0600
  // & 077 = 0 leaves the file alone.
  if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return ok;
}

// Tells an unreadable file (opened false) from one without records (opened true, empty vector).
// Callers that would write the result back must check opened first, or they would replace the
// accounts with an empty list.
std::vector<UserRecord> ReadAllUsers(const std::string& path, bool& opened) {
  std::string bytes;
  opened = platform::ReadWholeFile(path, bytes);
  // The integer division drops a cut record at the end: 2,356 bytes give 2 records, and the last
  // 100 bytes are ignored.
  std::vector<UserRecord> users(opened ? bytes.size() / kUserRecordSize : 0);
  for (size_t i = 0; i < users.size(); ++i) {
    std::memcpy(&users[i], bytes.data() + i * kUserRecordSize, kUserRecordSize);
    // Each record is unscrambled on its own, yet this equals one pass over the whole file, because
    // 1,128 is a multiple of the 4-byte key length (4 * 282) and every record therefore starts at
    // key byte 0.
    ScrambleUserRecord(&users[i], kUserRecordSize);
  }
  return users;
}

// The inverse of ReadAllUsers. It scrambles the copy in the output string, so the caller's records
// stay readable.
std::string ScrambledBytes(const std::vector<UserRecord>& users) {
  std::string bytes(users.size() * kUserRecordSize, '\0');
  for (size_t i = 0; i < users.size(); ++i) {
    std::memcpy(bytes.data() + i * kUserRecordSize, &users[i], kUserRecordSize);
    ScrambleUserRecord(bytes.data() + i * kUserRecordSize, kUserRecordSize);
  }
  return bytes;
}

// Replaces the whole file (owner-only) in one step.
bool WriteAllUsers(const std::string& path, const std::vector<UserRecord>& users) {
  if (!EnsureOwnerOnlyFile(path)) return false;
  return platform::WriteFileAtomic(path, ScrambledBytes(users));
}

// Overwrites one record and leaves its neighbours alone. index must come from a record just read
// from the same file. A short write counts as failure.
bool WriteUserInPlace(const std::string& path, size_t index, const UserRecord& user) {
  // Scrambling works in place, so it needs a copy; the caller still uses its own record
  // afterwards.
  UserRecord scrambled = user;
  ScrambleUserRecord(&scrambled, sizeof scrambled);
  return platform::WriteAtExisting(path, static_cast<int64_t>(index * kUserRecordSize), &scrambled,
                                   sizeof scrambled) == static_cast<int64_t>(sizeof scrambled);
}

// except is the index of the record being changed, which may keep its own name; SIZE_MAX matches
// no index and so checks every record.
bool NameTaken(const std::vector<UserRecord>& users, const std::u16string& name, size_t except) {
  for (size_t i = 0; i < users.size(); ++i) {
    if (i != except && UserName(users[i]) == name) return true;
  }
  return false;
}

// Accepts exactly four groups of one to three digits joined by '-', the first group going to the
// low byte: "1-2-3-4" gives 0x04030201. key is assigned only after the whole text has passed, so a
// refused text leaves it alone.
bool ParseScrambleKey(std::string_view text, uint32_t& key) {
  uint32_t value = 0;
  int groups = 0;
  size_t at = 0;
  while (groups < 4) {
    size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // Refuses an empty group, as in "1--2-3", and limits the number to 999 before it is parsed, so
    // the parse cannot overflow.
    if (end == at || end - at > 3) return false;
    const int64_t byte = platform::ParseInt(text.substr(at, end - at));
    if (byte > 255) return false;
    value |= static_cast<uint32_t>(byte) << (8 * groups);
    ++groups;
    if (groups < 4) {
      if (end >= text.size() || text[end] != '-') return false;
      at = end + 1;
    } else if (end != text.size()) {
      return false;
    }
  }
  key = value;
  return true;
}

}  // namespace

// ---- current user ----

bool UserHasRight(const UserRecord& user, UserRight right) {
  // Global Administrator implies every other right, so it is tested first; that also settles
  // kGlobalAdministrator itself, which is why its case below can only answer false.
  if (user.rights[kUserGlobalAdministrator] != 0) return true;
  switch (right) {
    case UserRight::kConfiguration: return user.rights[kUserConfiguration] != 0;
    case UserRight::kToolsMenu: return user.rights[kUserToolsMenu] != 0;
    case UserRight::kManualActivation: return user.rights[kUserManualActivation] != 0;
    case UserRight::kPublicAddress: return user.rights[kUserPublicAddress] != 0;
    case UserRight::kGlobalAdministrator: return false;
    case UserRight::kSendPlexnote: return user.rights[kUserSendPlexnote] != 0;
    case UserRight::kTerminate: return user.rights[kUserTerminate] != 0;
    case UserRight::kEventMenu: return user.rights[kUserEventMenu] != 0;
    case UserRight::kViewLogs: return user.rights[kUserViewLogs] != 0;
  }
  return false;
}

bool CurrentUserHasRight(UserRight right) { return UserHasRight(CurrentUser, right); }

void ClearCurrentUser() { std::memset(&CurrentUser, 0, sizeof CurrentUser); }

void SetOpenAccess() {
  // Clearing first drops the rights, hot keys and password of whoever was logged in; only the
  // name, and perhaps one right, are set afterwards.
  ClearCurrentUser();
  platform::CopyU16(CurrentUser.name, sizeof CurrentUser.name, u_strings[kTextOpenAccess]);
  CurrentUser.loginTimeLeft = 0;
  // CountUsers also creates u2008 when it is missing, so this call can touch the disk.
  if (CountUsers(UserFile::kUsers) == 0) CurrentUser.rights[kUserGlobalAdministrator] = 1;
}

// ---- records ----

uint32_t UserScrambleKey() {
  static uint32_t defaultKey = [] {
    uint32_t key = 0;
    ParseScrambleKey(kUserScrambleKeyDefault, key);
    return key;
  }();
  // The setting is looked up on every call, hence once per record scrambled. XOR with another key
  // does not restore the text, so files written under the old key no longer read correctly after
  // the setting changes.
  const std::string path = platform::JoinPath(platform::ProgramFolder(), "install.ini");
  const std::string text = platform::IniString("users", "scramble_key", "", path);
  if (text.empty()) return defaultKey;
  uint32_t key = 0;
  if (ParseScrambleKey(text, key)) return key;
  // The key is asked for with each record, so without this flag one bad setting would fill the
  // log.
  static bool reported = false;
  if (!reported) {
    reported = true;
    LOG_ERROR("install.ini [users] scramble_key is not four byte values joined by '-'; the default key is used");
  }
  return defaultKey;
}

void ScrambleUserRecord(void* buffer, size_t length) {
  const uint32_t key = UserScrambleKey();
  auto* bytes = static_cast<uint8_t*>(buffer);
  // Byte 5 takes key byte 5 % 4 = 1, which is bits 8 to 15 of the key. The buffer must start at a
  // multiple of four from the start of the file, or the key would be out of step.
  for (size_t i = 0; i < length; ++i) bytes[i] ^= static_cast<uint8_t>(key >> (8 * (i % 4)));
}

std::u16string UserName(const UserRecord& user) {
  // The limit here is in units (256), while CopyU16 below is given the field size in bytes (512).
  return platform::FieldTextU16(user.name, sizeof user.name / sizeof user.name[0]);
}

// Cuts the name to 255 units, which leaves room for the terminator. name must not view the
// record's own name field, because that field is zeroed before name is read.
void SetUserName(UserRecord& user, std::u16string_view name) {
  std::memset(user.name, 0, sizeof user.name);
  platform::CopyU16(user.name, sizeof user.name, name.substr(0, 255));
}

bool HasAutoLoginName(const UserRecord& user) {
  const char16_t* autoLogin = u_strings[kTextAutoLogin];
  // Without the test for an empty text, a language without this string would match every record
  // that has no name.
  return autoLogin[0] != u'\0' && UserName(user) == autoLogin;
}

bool IsAutoLoginRecord(const UserRecord& user) {
  // The name alone follows the language file; the rights decide whether the
  // account may sign in without its password.
  for (uint32_t right : {kUserGlobalAdministrator, kUserConfiguration, kUserToolsMenu, kUserLockedOut}) {
    if (user.rights[right] != 0) return false;
  }
  return HasAutoLoginName(user);
}

// Two storage forms lie behind one number: keys 1 to 30 have a byte each, 31 to 50 a bit each, so
// key 33 is bit 2. Other numbers have no right, and SetHotKeyRight ignores them.
bool HotKeyRight(const UserRecord& user, uint32_t hotKey) {
  if (hotKey >= 1 && hotKey <= 30) return user.hotKeyRights1to30[hotKey - 1] != 0;
  if (hotKey >= 31 && hotKey <= 50) return (user.hotKeyRights31to50 >> (hotKey - 31)) & 1u;
  return false;
}

void SetHotKeyRight(UserRecord& user, uint32_t hotKey, bool allowed) {
  if (hotKey >= 1 && hotKey <= 30) {
    user.hotKeyRights1to30[hotKey - 1] = allowed ? 1 : 0;
  } else if (hotKey >= 31 && hotKey <= 50) {
    const uint32_t bit = 1u << (hotKey - 31);
    user.hotKeyRights31to50 = allowed ? (user.hotKeyRights31to50 | bit) : (user.hotKeyRights31to50 & ~bit);
  }
}

// ---- passwords ----

bool SetUserPassword(UserRecord& user, std::u16string_view password) {
  return SetUserPassword(user, password, NewPasswordIterations);
}

bool SetUserPassword(UserRecord& user, std::u16string_view password, uint32_t iterations) {
  // Zero initialisation matters: it also clears the 448 unused bytes that are stored with the
  // hash.
  PasswordHashField field{};
  field.marker = kHashMarker;
  std::memcpy(field.tag, kHashTag, sizeof kHashTag);
  field.algorithm = kHashSha256;
  field.iterations = iterations;
  if (!platform::RandomBytes(field.salt, sizeof field.salt)) return false;
  if (!DeriveHash(password, field.salt, iterations, field.hash)) return false;
  // The record is touched only from here on, once both the salt and the hash exist, so either
  // failure above leaves the old password in force.
  std::memcpy(user.password, &field, sizeof field);
  OPENSSL_cleanse(&field, sizeof field);
  OPENSSL_cleanse(user.legacyPassword, sizeof user.legacyPassword);
  return true;
}

bool HasPasswordHash(const UserRecord& user) {
  const PasswordHashField field = HashFieldOf(user);
  // The tag is required as well as the marker. A field with the marker alone is not a hash, and
  // UserPasswordMatches refuses it rather than reading it as text.
  return field.marker == kHashMarker && std::memcmp(field.tag, kHashTag, sizeof kHashTag) == 0;
}

int32_t OlderPasswordLength(const UserRecord& user) {
  if (HasPasswordHash(user)) return -1;
  return static_cast<int32_t>(platform::U16Length(user.password, kPasswordUnits));
}

bool UserPasswordMatches(const UserRecord& user, std::u16string_view typed, uint32_t maxIterations) {
  // Cut to the same 256 units as when storing, so a longer password matches by its first 256 units
  // in both branches.
  typed = typed.substr(0, kPasswordUnits);
  if (HasPasswordHash(user)) {
    const PasswordHashField field = HashFieldOf(user);
    // The numbers come from the file, so they are checked before the costly derivation. With the
    // default limit, 1,000 and 1,000,000 pass, while 999 and 1,000,001 are refused at once.
    if (field.algorithm != kHashSha256 || field.iterations < kMinPasswordIterations ||
        field.iterations > maxIterations || field.iterations > kMaxPasswordIterations) {
      return false;
    }
    uint8_t hash[kHashBytes];
    if (!DeriveHash(typed, field.salt, field.iterations, hash)) return false;
    const bool same = CRYPTO_memcmp(hash, field.hash, kHashBytes) == 0;
    OPENSSL_cleanse(hash, sizeof hash);
    return same;
  }
  // An older record: the password as text, with a terminator inside the field.
  if (user.password[0] == kHashMarker) return false;  // a damaged hash is no text password
  // The length is bounded by the field, so a record without a terminator is not read past its end.
  const size_t stored = platform::U16Length(user.password, kPasswordUnits);
  if (stored != typed.size()) return false;
  return CRYPTO_memcmp(user.password, typed.data(), stored * sizeof(char16_t)) == 0;
}

// ---- files ----

std::string UserFilePath(UserFile file) {
  return platform::ResolveDataPath(DataFolder, file == UserFile::kUsers ? kUserFileName : kUserStagingFileName);
}

int32_t CountUsers(UserFile file) {
  const std::string path = UserFilePath(file);
  // Created when missing, taken back to owner-only; a file that exists counts
  // its records even when that fails: only a missing file means no accounts
  // (and so open access).
  EnsureOwnerOnlyFile(path);
  const int64_t size = platform::FileSize(path);
  return size > 0 ? static_cast<int32_t>(size / static_cast<int64_t>(kUserRecordSize)) : 0;
}

int32_t ReadUserRecord(UserRecord& out, int32_t index, UserFile file) {
  if (index < 0) return 0;
  UserRecord rec;
  // Reads into a local record, so out keeps its old content when the index lies past the end or
  // the last record is cut short.
  if (platform::ReadAt(UserFilePath(file), static_cast<int64_t>(index) * kUserRecordSize, &rec, sizeof rec) !=
      static_cast<int64_t>(sizeof rec)) {
    return 0;
  }
  ScrambleUserRecord(&rec, sizeof rec);
  out = rec;
  return 1;
}

int32_t AppendUserRecord(const UserRecord& user) {
  const std::u16string name = UserName(user);
  if (name.empty()) return 0;
  const std::string path = UserFilePath(UserFile::kStaging);
  // Creates a missing staging file first; otherwise the read below would fail and the first append
  // could not succeed.
  if (!EnsureOwnerOnlyFile(path)) return 0;
  bool opened = false;
  std::vector<UserRecord> users = ReadAllUsers(path, opened);
  if (!opened || NameTaken(users, name, SIZE_MAX)) return 0;
  users.push_back(user);
  // Rewrites the file from whole records, so a cut tail disappears and the new record starts on a
  // record boundary.
  return WriteAllUsers(path, users) ? 1 : 0;
}

int32_t UpdateUserRecord(const UserRecord& user, int32_t index) {
  const std::u16string name = UserName(user);
  if (name.empty() || index < 0) return 0;
  const std::string path = UserFilePath(UserFile::kStaging);
  bool opened = false;
  std::vector<UserRecord> users = ReadAllUsers(path, opened);
  // index is known not to be negative by now, so the cast cannot turn it into a huge number. An
  // update never extends the file.
  if (!opened || static_cast<size_t>(index) >= users.size()) return 0;
  if (NameTaken(users, name, static_cast<size_t>(index))) return 0;
  return WriteUserInPlace(path, static_cast<size_t>(index), user) ? 1 : 0;
}

int32_t DeleteUserRecord(int32_t index) {
  const std::string path = UserFilePath(UserFile::kStaging);
  bool opened = false;
  std::vector<UserRecord> users = ReadAllUsers(path, opened);
  if (!opened || index < 0 || static_cast<size_t>(index) >= users.size()) return 0;
  users.erase(users.begin() + index);
  return WriteAllUsers(path, users) ? 1 : 0;
}

int32_t ClearUserFile() { return WriteAllUsers(UserFilePath(UserFile::kStaging), {}) ? 1 : 0; }

int32_t HasGlobalAdministrator() {
  bool opened = false;
  // An unreadable file yields no records, and so the answer 0.
  for (const UserRecord& user : ReadAllUsers(UserFilePath(UserFile::kStaging), opened)) {
    // User Setup stores the auto-login record without the right whenever it shows it.
    if (user.rights[kUserGlobalAdministrator] != 0 && !HasAutoLoginName(user)) return 1;
  }
  return 0;
}

int32_t FindAutoLoginUser(UserRecord& out) {
  bool opened = false;
  const std::vector<UserRecord> users = ReadAllUsers(UserFilePath(UserFile::kUsers), opened);
  for (size_t i = 0; i < users.size(); ++i) {
    // The first match wins; out is left alone when there is none.
    if (IsAutoLoginRecord(users[i])) {
      out = users[i];
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

bool OpenUserStaging() {
  const std::string source = UserFilePath(UserFile::kUsers);
  const std::string staging = UserFilePath(UserFile::kStaging);
  std::string bytes;
  if (!platform::ReadWholeFile(source, bytes)) bytes.clear();
  // The bytes are copied as stored, still scrambled, so no key is needed. The file is created
  // owner-only before any account data goes into it.
  if (!EnsureOwnerOnlyFile(staging) || !platform::WriteFileAtomic(staging, bytes)) {
    LOG_ERROR("u2008.tmp could not be written");
    return false;
  }
  return true;
}

bool CommitUserStaging() {
  const std::string staging = UserFilePath(UserFile::kStaging);
  const std::string target = UserFilePath(UserFile::kUsers);
  std::string bytes;
  if (!platform::ReadWholeFile(staging, bytes) || !EnsureOwnerOnlyFile(target) ||
      !platform::WriteFileAtomic(target, bytes)) {
    LOG_ERROR("u2008 could not be replaced from u2008.tmp");
    return false;
  }
  // The staging copy is removed only after the replacement succeeded, so a failed save keeps the
  // edits and can be tried again. The change is announced last, when u2008 already holds the new
  // accounts.
  platform::DeleteFile(staging);
  MarkFileChanged(kChangedUsers);
  return true;
}

void DiscardUserStaging() { platform::DeleteFile(UserFilePath(UserFile::kStaging)); }

// ---- logins ----

bool Ul2572Enabled() { return platform::EqualsNoCase(platform::IniString("user", "UL2572", "no", MainIniPath()), "yes"); }

void SetUl2572Enabled(bool on) { platform::WriteIniString("user", "UL2572", on ? "yes" : "no", MainIniPath()); }

int32_t VerifyLogin(HWND dialog, UserRecord& out, const char16_t* name, const char16_t* password) {
  const std::string path = UserFilePath(UserFile::kUsers);
  // Existence is tested first because EnsureOwnerOnlyFile would create the file, and a login
  // attempt must not do that.
  if (!platform::FileExists(path) || !EnsureOwnerOnlyFile(path)) return 0;
  bool opened = false;
  const std::vector<UserRecord> users = ReadAllUsers(path, opened);
  if (!opened) return 0;
  const std::u16string typedName = name != nullptr ? std::u16string(name) : std::u16string();
  const std::u16string typed = password != nullptr ? std::u16string(password) : std::u16string();
  for (size_t i = 0; i < users.size(); ++i) {
    if (UserName(users[i]) != typedName) continue;
    // Works on a copy; users[i] stays as read, to be compared with further down.
    UserRecord user = users[i];
    const bool administrator = user.rights[kUserGlobalAdministrator] != 0;
    // The lock is tested before the password, so a locked account is refused without counting
    // another failure. Administrators pass despite the flag.
    if (user.rights[kUserLockedOut] != 0 && !administrator) {
      platform::MessageBoxU16(dialog, u_strings[kTextAccountLocked], u_strings[kTextError], MB_OK | MB_ICONSTOP);
      return 0;
    }
    if (UserPasswordMatches(user, typed)) {
      user.failedLogins = 0;
      // This is the only moment an older record's password can be hashed with its correctness
      // confirmed. A failure here or in the write below is only logged, and the login still
      // succeeds.
      if (!HasPasswordHash(user) && !SetUserPassword(user, typed)) LOG_ERROR("no random salt: password kept as stored");
      if (!WriteUserInPlace(path, i, user)) LOG_ERROR("u2008: the login's record could not be stored");
      out = user;
      return 1;
    }
    // Counting stops at 255 because one more would wrap the byte to 0. For an ordinary account the
    // fifth failure raises the count from 4 to 5, which reaches the limit and sets the lock flag
    // in the same write.
    if (Ul2572Enabled() && user.failedLogins < 255) {
      ++user.failedLogins;
      if (user.failedLogins >= kUl2572FailedLoginLimit && !administrator) user.rights[kUserLockedOut] = 1;
    }
    // With UL2572 off a wrong password changes nothing, and the comparison then spares the write.
    // The packed record has no padding, so comparing bytes is exact.
    if (std::memcmp(&user, &users[i], sizeof user) != 0 && !WriteUserInPlace(path, i, user)) {
      LOG_ERROR("u2008: the failed login could not be stored");
    }
    // Only the first record with the name counts. Leaving the loop here leads to the same message
    // as an unknown name.
    break;
  }
  platform::MessageBoxU16(dialog, u_strings[kTextInvalidLogin], u_strings[kTextWarning], MB_OK | MB_ICONWARNING);
  return 0;
}

int32_t CheckUserPassword(const char16_t* name, const char16_t* password) {
  bool opened = false;
  const std::vector<UserRecord> users = ReadAllUsers(UserFilePath(UserFile::kUsers), opened);
  const std::u16string typedName = name != nullptr ? std::u16string(name) : std::u16string();
  for (const UserRecord& user : users) {
    if (UserName(user) != typedName) continue;
    // The first record with the name decides, as in VerifyLogin, but no message is shown and the
    // failure count is left alone.
    if (user.rights[kUserLockedOut] != 0 && user.rights[kUserGlobalAdministrator] == 0) return 0;
    return UserPasswordMatches(user, password != nullptr ? std::u16string_view(password) : std::u16string_view())
               ? 1
               : 0;
  }
  return 0;
}
