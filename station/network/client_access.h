// The remote-client access list of a server station: varnettgate.ini in the
// data folder (8-bit text) holds sections [ip1] .. [ip255], numbered without
// gaps, each with the client's dotted address ("255.255.255.255": any
// address) and password1 .. password255, the passwords accepted from it.
// "None" accepts every password. Passwords are stored as salted PBKDF2
// hashes ("pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"); plain values
// written by older installations still match as text until the start-up
// conversion hashes them.
//
// The dialog edits a staging copy (varnettgate_staging.ini) through the list
// operations below, each one rewrite of the file it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int32_t kClientAccessMaxAddresses = 255;
inline constexpr int32_t kClientAccessMaxPasswords = 255;
inline constexpr char kClientAccessFile[] = "varnettgate.ini";
inline constexpr char kClientAccessStagingFile[] = "varnettgate_staging.ini";
inline constexpr char kAnyClientAddress[] = "255.255.255.255";
inline constexpr char kNoPasswordNeeded[] = "None";

// 1 when the list admits a request from the client at dottedAddress with the
// credential of its request head, 0 otherwise. Any thread. Accepted pairs are
// remembered while varnettgate.ini keeps its file stamp, so a repeated
// request costs no hash.
int32_t FindClientAccess(const char* dottedAddress, const uint8_t credential[20]);
// The same decision, with what admitted the request: 0 refused, 1 only a
// "None" entry (any password passes), 2 a stored password that matched. The
// link server hands master.key only to a client of kind 2. addressListed,
// when given, says whether a section covers the address (its own or an
// any-address one), whatever the password: a refused client that is listed
// gave a wrong password.
inline constexpr int32_t kClientAdmittedWithoutPassword = 1;
inline constexpr int32_t kClientAdmittedByPassword = 2;
int32_t FindClientAccessKind(const char* dottedAddress, const uint8_t credential[20], bool* addressListed = nullptr);
// Tests of the link server: replaces the list with a function (an empty one
// puts the list back). It answers a kind of FindClientAccessKind, and no
// address counts as listed.
void SetClientAccessForTest(std::function<int32_t(const char*, const uint8_t*)> access);

// The start-up conversion of the list (server station): brings an older form
// to the current one (conversion "2"), hashes every plain password and clears
// the ten older client addresses and passwords of base.dat for good.
void CreateClientAccessList();

// varnettgate.ini and the staging copy in the data folder.
std::string ClientAccessPath();
std::string ClientAccessStagingPath();

// The stored form of a password (a new random salt each call), and whether a
// stored value accepts a password: "None" every one, a hash the right one,
// another value the same text.
std::string ProtectClientPassword(std::string_view password);
bool IsProtectedClientPassword(std::string_view stored);
bool ClientPasswordMatches(std::string_view stored, std::string_view password);

// The list operations on a file of the list's layout. Results of the adds.
enum class ClientAccessResult { kDone, kMaximumExceeded, kNothingEntered, kDuplicate, kNothingSelected, kFileError };

// The addresses, [ip1] first, up to the first section without an ip key.
std::vector<std::string> LoadClientAddresses(const std::string& path);
// Appends [ip<count+1>] with a copy of [ip1]'s passwords.
ClientAccessResult AddClientAddress(const std::string& path, std::string_view address);
// Removes the address at index (0-based) and moves the later ones down.
ClientAccessResult RemoveClientAddress(const std::string& path, int32_t index);
ClientAccessResult RemoveAllClientAddresses(const std::string& path);
// The stored password values of the address at index, password1 first.
std::vector<std::string> LoadClientPasswords(const std::string& path, int32_t index);
// Stores the password protected as password<count+1> of the address at index.
ClientAccessResult AddClientPassword(const std::string& path, int32_t index, std::string_view password);
// Removes password<passwordIndex+1> and moves the later ones down.
ClientAccessResult RemoveClientPassword(const std::string& path, int32_t index, int32_t passwordIndex);
// Leaves the address at index with its ip and no password.
ClientAccessResult RemoveAllClientPasswords(const std::string& path, int32_t index);
