// Linked into every test program: when OSSARY_PROGRAM_DIR is not set (a run
// by hand, not by CTest), it is set to the folder of the test program itself,
// where the loadable libraries and the program-folder files are built. So a
// test program finds them from any working directory, as under CTest.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

bool PointProgramFolderHere() {
  const char* set = std::getenv("OSSARY_PROGRAM_DIR");
  if (set != nullptr && *set != '\0') return false;
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return false;
  std::string folder(exe, static_cast<size_t>(n));
  folder.erase(folder.rfind('/'));
  return setenv("OSSARY_PROGRAM_DIR", folder.empty() ? "/" : folder.c_str(), 1) == 0;
}

// Set before main, so before any test or fixture reads the program folder.
const bool g_programFolderSet = PointProgramFolderHere();

}  // namespace
