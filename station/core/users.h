// The station's user accounts and the current user's rights.
//
// Accounts live in u2008 of the data folder: 1,128-byte records back to back,
// no header, each scrambled with a 4-byte key (the file format's own
// obfuscation; the key is an installation setting). Passwords are stored as
// PBKDF2-HMAC-SHA-256 hashes inside the record's password field; records of
// older installations that hold the password as text still log in and are
// stored hashed at their next store. u2008 and its staging copy u2008.tmp
// (which the User Setup dialog edits) are owner-only files.
//
// Everything here runs on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win_types.h"

// The rights a command or the close check tests.
enum class UserRight : uint8_t {
  kConfiguration,
  kToolsMenu,
  kManualActivation,
  kPublicAddress,
  kGlobalAdministrator,
  kSendPlexnote,
  kTerminate,
  kEventMenu,
  kViewLogs,
};

#pragma pack(push, 1)
// One account (the fields as stored, unscrambled).
struct UserRecord {
  char legacyName[20];      // from the older 104-byte format; not read
  char legacyPassword[20];  // likewise; cleared whenever the password is stored hashed
  // In the file the auto-logout time in seconds (0 = none); in CurrentUser the
  // seconds left: 0 no time-out, 1 end the login at the next tick, 2+ counting down.
  uint32_t loginTimeLeft;
  uint8_t rights[10];  // bytes 44..53, indexed by the kUser* constants below
  uint8_t failedLogins;
  uint8_t hideOutOfService;  // 1: site lists leave out out-of-service RTUs
  uint8_t reserved56[11];
  uint8_t flags;  // bit 0: password required for activation
  uint32_t hotKeyRights31to50;  // bit n - 31 for hot key n
  uint8_t hotKeyRights1to30[30];  // byte n - 1 for hot key n
  char16_t name[256];
  char16_t password[256];  // a password hash (see users.cpp) or an older record's text
  uint8_t reserved1126[2];
};
#pragma pack(pop)

// Indexes of rights[].
inline constexpr uint32_t kUserConfiguration = 0;
inline constexpr uint32_t kUserToolsMenu = 1;
inline constexpr uint32_t kUserManualActivation = 2;
inline constexpr uint32_t kUserPublicAddress = 3;
inline constexpr uint32_t kUserGlobalAdministrator = 4;
inline constexpr uint32_t kUserSendPlexnote = 5;
inline constexpr uint32_t kUserTerminate = 6;
inline constexpr uint32_t kUserEventMenu = 7;  // touch-screen activation menu
inline constexpr uint32_t kUserLockedOut = 8;
inline constexpr uint32_t kUserViewLogs = 9;
inline constexpr uint8_t kUserActivationPassword = 0x01;

inline constexpr size_t kUserRecordSize = 1128;
static_assert(sizeof(UserRecord) == kUserRecordSize);
static_assert(offsetof(UserRecord, legacyName) == 0);
static_assert(offsetof(UserRecord, legacyPassword) == 20);
static_assert(offsetof(UserRecord, loginTimeLeft) == 40);
static_assert(offsetof(UserRecord, rights) + kUserConfiguration == 44);
static_assert(offsetof(UserRecord, rights) + kUserToolsMenu == 45);
static_assert(offsetof(UserRecord, rights) + kUserManualActivation == 46);
static_assert(offsetof(UserRecord, rights) + kUserPublicAddress == 47);
static_assert(offsetof(UserRecord, rights) + kUserGlobalAdministrator == 48);
static_assert(offsetof(UserRecord, rights) + kUserSendPlexnote == 49);
static_assert(offsetof(UserRecord, rights) + kUserTerminate == 50);
static_assert(offsetof(UserRecord, rights) + kUserEventMenu == 51);
static_assert(offsetof(UserRecord, rights) + kUserLockedOut == 52);
static_assert(offsetof(UserRecord, rights) + kUserViewLogs == 53);
static_assert(offsetof(UserRecord, failedLogins) == 54);
static_assert(offsetof(UserRecord, hideOutOfService) == 55);
static_assert(offsetof(UserRecord, reserved56) == 56);
static_assert(offsetof(UserRecord, flags) == 67);
static_assert(offsetof(UserRecord, hotKeyRights31to50) == 68);
static_assert(offsetof(UserRecord, hotKeyRights1to30) == 72);
static_assert(offsetof(UserRecord, name) == 102);
static_assert(offsetof(UserRecord, password) == 614);
static_assert(offsetof(UserRecord, reserved1126) == 1126);

// ---- The current user ---------------------------------------------------------

// The logged-in user, the open-access user, or all zero while nobody is.
extern UserRecord CurrentUser;

// True when the record holds the right or Global Administrator.
bool UserHasRight(const UserRecord& user, UserRight right);
// True when the current user holds the right or Global Administrator.
bool CurrentUserHasRight(UserRight right);
// Clears the current user.
void ClearCurrentUser();
// Makes the current user the open-access user: the name UI text 428 "Open",
// no time-out, and Global Administrator only while u2008 holds no account.
void SetOpenAccess();

// ---- Records --------------------------------------------------------------------

// XORs the buffer with the scrambling key, key byte i mod 4 for byte i (the same
// call unscrambles).
void ScrambleUserRecord(void* buffer, size_t length);
// The scrambling key: install.ini of the program folder, [users] scramble_key,
// four decimal bytes joined by "-"; the file format's default when unset.
inline constexpr char kUserScrambleKeyDefault[] = "075-167-029-226";
uint32_t UserScrambleKey();  // key byte 0 in the low byte

// The name, bounded by its field.
std::u16string UserName(const UserRecord& user);
void SetUserName(UserRecord& user, std::u16string_view name);
// True when the name equals UI text 1071 "Auto-Login" in the current language:
// the record User Setup edits as the auto-login account.
bool HasAutoLoginName(const UserRecord& user);
// True for the auto-login account, which signs in without a password: the
// auto-login name and the shape User Setup gives that account (no Global
// Administrator, Configuration or Tools Menu right, not locked out). A record
// with more rights needs its password, whatever its name.
bool IsAutoLoginRecord(const UserRecord& user);
// Hot-key right of hot key n (1 .. 50).
bool HotKeyRight(const UserRecord& user, uint32_t hotKey);
void SetHotKeyRight(UserRecord& user, uint32_t hotKey, bool allowed);

// ---- Passwords -------------------------------------------------------------------

// PBKDF2-HMAC-SHA-256 iterations of a new hash, and the range a stored hash
// may ask for: anything outside is a wrong password, so that no crafted file
// can stall the UI thread. Tests may store with fewer iterations (within the range).
inline constexpr uint32_t kPasswordIterations = 600000;
inline constexpr uint32_t kMinPasswordIterations = 1000;
inline constexpr uint32_t kMaxPasswordIterations = 1000000;

// The iterations of the hashes the station stores: kPasswordIterations; tests
// lower it (to no less than kMinPasswordIterations) to keep their runs short.
extern uint32_t NewPasswordIterations;
// Stores password hashed (a fresh random salt) and clears the legacy password
// bytes. False when no random salt could be drawn (the record is unchanged).
bool SetUserPassword(UserRecord& user, std::u16string_view password);
bool SetUserPassword(UserRecord& user, std::u16string_view password, uint32_t iterations);
// True when typed is the record's password (hash, or older text), compared in
// constant time. A hash whose iterations exceed maxIterations is refused.
bool UserPasswordMatches(const UserRecord& user, std::u16string_view typed,
                         uint32_t maxIterations = kMaxPasswordIterations);
// True when the password field holds a hash.
bool HasPasswordHash(const UserRecord& user);
// The characters of an older record's text password (0 = no password), or -1
// when the field holds a hash.
int32_t OlderPasswordLength(const UserRecord& user);

// ---- u2008 and u2008.tmp -----------------------------------------------------------

enum class UserFile : uint8_t { kUsers, kStaging };
inline constexpr char kUserFileName[] = "u2008";
inline constexpr char kUserStagingFileName[] = "u2008.tmp";
std::string UserFilePath(UserFile file);

// Number of whole records of the file (a cut tail is ignored); creates the
// file empty when missing. 0 also when it cannot be created.
int32_t CountUsers(UserFile file);
// These work on u2008.tmp unless a file is given.
// 1 when record index was read whole (unscrambled into out), else 0.
int32_t ReadUserRecord(UserRecord& out, int32_t index, UserFile file = UserFile::kStaging);
// 1 when appended; 0 for an empty name, a name that exists already (exact
// comparison) or a file that cannot be opened.
int32_t AppendUserRecord(const UserRecord& user);
// 1 when written over record index; 0 for an empty name or a name another record has.
int32_t UpdateUserRecord(const UserRecord& user, int32_t index);
// 1 after moving the later records down by one and cutting the file.
int32_t DeleteUserRecord(int32_t index);
// 1 after cutting u2008.tmp to 0 bytes.
int32_t ClearUserFile();
// 1 when a record of u2008.tmp other than the one with the auto-login name
// is a Global Administrator.
int32_t HasGlobalAdministrator();
// The index of the auto-login record of u2008 (and the record), or -1.
int32_t FindAutoLoginUser(UserRecord& out);

// The User Setup dialog's staging: u2008 copied over u2008.tmp (an empty
// u2008.tmp when u2008 is missing); true when the copy exists.
bool OpenUserStaging();
// Save: u2008.tmp replaces u2008 atomically, u2008.tmp is removed and the
// client stations are told u2008 changed. False (u2008 unchanged) on failure.
bool CommitUserStaging();
// Quit: removes u2008.tmp.
void DiscardUserStaging();

// ---- Logins --------------------------------------------------------------------------

// [user] UL2572 of varnett.ini: "yes" (any case) turns the UL 2572 rules on.
bool Ul2572Enabled();
void SetUl2572Enabled(bool on);
inline constexpr int32_t kUl2572MinimumPassword = 12;
inline constexpr uint8_t kUl2572FailedLoginLimit = 5;

// Checks a login against the first record of u2008 with that name: 1 and the
// record (stored back with its failed-login count reset, hashed when it held
// older text), or 0 after a message box over dialog (none when u2008 cannot
// be opened). A wrong password counts and, under UL2572, locks an account that
// is not a Global Administrator at the fifth failure in a row.
int32_t VerifyLogin(HWND dialog, UserRecord& out, const char16_t* name, const char16_t* password);
// The activation password check: 1 when the first record of u2008 with that
// name holds the password and is not locked out (a Global Administrator never
// is), else 0. Nothing is written: a wrong activation password is not a failed login.
int32_t CheckUserPassword(const char16_t* name, const char16_t* password);
