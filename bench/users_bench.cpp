// One password check: the activation's CheckUserPassword against a u2008 of
// 32 accounts whose record holds a hash of 600,000 PBKDF2-HMAC-SHA-256
// iterations, the check a login and an activation password make once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/core/users.h"

namespace {

// Writes a user file of 32 accounts into a temporary folder for the password check to read. The
// constructor hashes a password for each account, which stays outside the timing. The object has
// to outlive the loop, since its destructor deletes the folder and clears DataFolder.
class UserFileFolder {
 public:
  UserFileFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = platform::JoinPath((base != nullptr && *base != '\0') ? base : "/tmp", "ossary-bench-XXXXXX");
    if (mkdtemp(templ.data()) != nullptr) folder_ = templ;
    DataFolder = folder_;
    LoadDefaultStrings();
    std::string bytes;
    for (int i = 0; i < 32; ++i) {
      UserRecord user{};
      SetUserName(user, platform::FormatW(u"Operator %d", i));
      // A failed hash returns with ok_ still false. The object is constructed all the same, so its
      // destructor removes the folder.
      if (!SetUserPassword(user, u"a password of twenty", kPasswordIterations)) return;
      // Scrambling covers the whole record, so it follows the setting of name and password.
      ScrambleUserRecord(&user, sizeof user);
      bytes.append(reinterpret_cast<const char*>(&user), sizeof user);
    }
    ok_ = !folder_.empty() && platform::WriteFileAtomic(UserFilePath(UserFile::kUsers), bytes);
  }
  ~UserFileFolder() {
    // The error_code overload reports a failed removal without throwing from the destructor.
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    DataFolder.clear();
  }
  bool ok() const { return ok_; }

 private:
  std::string folder_;
  bool ok_ = false;
};

void BM_CheckUserPassword(benchmark::State& state) {
  UserFileFolder folder;
  if (!folder.ok()) return state.SkipWithError("cannot write u2008");
  for (auto _ : state) {
    // Accounts are numbered 0 to 31, so this is the last record in the file. Any result but 1 ends
    // the run with an error.
    if (CheckUserPassword(u"Operator 31", u"a password of twenty") != 1) return state.SkipWithError("refused");
  }
}
BENCHMARK(BM_CheckUserPassword)->Unit(benchmark::kMillisecond);

}  // namespace
