// Test helpers: account records with cheap password hashes, written to u2008.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "station/core/users.h"

namespace users_testing {

// An account with a password hashed at the smallest accepted iteration count.
inline UserRecord Account(std::u16string_view name, std::u16string_view password, bool administrator = false,
                          bool lockedOut = false) {
  UserRecord user;
  std::memset(&user, 0, sizeof user);
  SetUserName(user, name);
  SetUserPassword(user, password, kMinPasswordIterations);
  user.rights[kUserGlobalAdministrator] = administrator ? 1 : 0;
  user.rights[kUserLockedOut] = lockedOut ? 1 : 0;
  return user;
}

// An account of an older installation: the password as UTF-16 text.
inline UserRecord OlderAccount(std::u16string_view name, std::u16string_view password) {
  UserRecord user;
  std::memset(&user, 0, sizeof user);
  SetUserName(user, name);
  std::memcpy(user.password, password.data(), password.size() * sizeof(char16_t));
  return user;
}

inline std::string Scrambled(const std::vector<UserRecord>& users) {
  std::string bytes(users.size() * sizeof(UserRecord), '\0');
  for (size_t i = 0; i < users.size(); ++i) {
    std::memcpy(bytes.data() + i * sizeof(UserRecord), &users[i], sizeof(UserRecord));
    ScrambleUserRecord(bytes.data() + i * sizeof(UserRecord), sizeof(UserRecord));
  }
  return bytes;
}

// Writes the records as the file (u2008 or u2008.tmp of DataFolder).
inline bool WriteUsers(const std::vector<UserRecord>& users, UserFile file = UserFile::kUsers) {
  return platform::WriteFileAtomic(UserFilePath(file), Scrambled(users));
}

}  // namespace users_testing
