/*
 * Creates a uniquely named folder and deletes it with the object; a station object also points the
 * environment at its folder and puts the old value back.
 */
#include "tests/support/temp_folder.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/folders.h"

namespace testing_support {

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = platform::JoinPath((base != nullptr && *base != '\0') ? base : "/tmp", "ossary-test-XXXXXX");
  // Without its own folder a test would write into a real station: stop here.
  if (mkdtemp(templ.data()) == nullptr) {
    std::fprintf(stderr, "cannot create a temporary folder from %s\n", templ.c_str());
    std::abort();
  }
  path_ = templ;
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  // With an error code the removal reports failure without throwing from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempFolder::File(std::string_view name) const { return platform::JoinPath(path_, name); }

TempStation::TempStation() {
  // Copied, because setenv may invalidate the pointer from getenv.
  if (const char* old = std::getenv("OSSARY_APPDATA")) previous_ = old;
  setenv("OSSARY_APPDATA", folder_.path().c_str(), 1);
}

TempStation::~TempStation() {
  if (previous_) {
    setenv("OSSARY_APPDATA", previous_->c_str(), 1);
  } else {
    unsetenv("OSSARY_APPDATA");
  }
}

}  // namespace testing_support
