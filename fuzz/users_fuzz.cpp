// The account file and the password check on any bytes: the input is a typed
// password (its length in units, then its UTF-16LE units) followed by the
// content of u2008. Every whole record reads back; the check of each record
// agrees with its stored form; a login with the first record's name and the
// typed password succeeds only when the record holds that password and is
// not locked out (unless an administrator), and the record it stores then
// holds a hash of that password. A stored hash asks for at most
// kMaxPasswordIterations; the target checks only cheap ones, as a slow
// check is the range the station refuses beyond.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_station.h"
#include "platform/files.h"
#include "platform/ui_services.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/core/users.h"

namespace {

std::string g_folder;
constexpr uint32_t kCheapIterations = 4000;

void RemoveStation() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

void Quiet(const char*) {}

// The iterations a record's hash asks for (0 for a text password).
uint32_t Iterations(const UserRecord& user) {
  if (!HasPasswordHash(user)) return 0;
  uint32_t n;
  std::memcpy(&n, reinterpret_cast<const uint8_t*>(user.password) + 12, 4);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzz_station::ScratchFolder("users_fuzz");
  std::atexit(RemoveStation);
  DataFolder = g_folder;
  LoadDefaultStrings();
  platform::SetPlatformLogSink(&Quiet);  // the login's message boxes, answered headless
  NewPasswordIterations = kMinPasswordIterations;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t units = data[0] % 64;
  if (size < 1 + units * 2) return 0;
  std::u16string typed(units, u'\0');
  std::memcpy(typed.data(), data + 1, units * 2);
  const size_t nul = typed.find(u'\0');
  if (nul != std::u16string::npos) typed.resize(nul);
  const std::string file(reinterpret_cast<const char*>(data) + 1 + units * 2, size - 1 - units * 2);
  if (!platform::WriteFileAtomic(UserFilePath(UserFile::kUsers), file)) std::abort();

  const int32_t count = CountUsers(UserFile::kUsers);
  if (count != static_cast<int32_t>(file.size() / sizeof(UserRecord))) std::abort();
  UserRecord first{};
  bool firstMatches = false;  // the first record's check, which the login's expectation repeats
  for (int32_t i = 0; i < count && i < 4; ++i) {
    UserRecord user;
    if (ReadUserRecord(user, i, UserFile::kUsers) != 1) std::abort();
    if (i == 0) first = user;
    if ((OlderPasswordLength(user) < 0) != HasPasswordHash(user)) std::abort();
    const uint32_t iterations = Iterations(user);
    if (iterations > kCheapIterations) {
      if (UserPasswordMatches(user, typed, kCheapIterations)) std::abort();  // beyond the range asked: refused
      continue;
    }
    const bool matches = UserPasswordMatches(user, typed, kCheapIterations);
    if (i == 0) firstMatches = matches;
    if (!HasPasswordHash(user) && user.password[0] != 0xFFFF) {
      const std::u16string stored(user.password, static_cast<size_t>(OlderPasswordLength(user)));
      if (matches != (stored == typed.substr(0, 256))) std::abort();
    }
  }
  UserRecord past{};
  if (ReadUserRecord(past, count, UserFile::kUsers) != 0) std::abort();  // a cut tail is no record

  if (count == 0 || Iterations(first) > kCheapIterations) return 0;
  const std::u16string name = UserName(first);
  const UserRecord& byName = first;  // the login's record: the first with the name
  const bool refused = byName.rights[kUserLockedOut] != 0 && byName.rights[kUserGlobalAdministrator] == 0;
  const bool expected = !refused && firstMatches;
  if ((CheckUserPassword(name.c_str(), typed.c_str()) == 1) != expected) std::abort();
  UserRecord out{};
  const int32_t login = VerifyLogin(nullptr, out, name.c_str(), typed.c_str());
  if ((login == 1) != expected) std::abort();
  if (login == 1 && (!HasPasswordHash(out) || !UserPasswordMatches(out, typed) || out.failedLogins != 0)) std::abort();
  return 0;
}
