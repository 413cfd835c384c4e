/*
 * Picks the station's data and program folders from environment variables, with fallbacks, and
 * joins and creates paths for that. AppDataRoot keeps no state and goes to the disk at each call,
 * while ProgramFolder and SetProgramFolder share one string under a mutex. A folder that
 * AppDataRoot fails to create is still returned, with no sign of the failure.
 */
#include "platform/folders.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace platform {
namespace {

std::mutex g_programMutex;
std::string g_programFolder;  // empty until set or first read

bool WritableFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // This check decides, not the error of create_directories, which is overwritten here. Making
  // files in a folder takes both write and search permission.
  return std::filesystem::is_directory(path, ec) && access(path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string AppDataRoot() {
  if (const char* env = std::getenv("OSSARY_APPDATA"); env != nullptr && *env != '\0') {
    CreateFolder(env);
    return env;
  }
  if (WritableFolder("/var/lib/ossary")) return "/var/lib/ossary";
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = JoinPath(home, ".local/share");
  } else {
    base = "/tmp";
  }
  std::string root = JoinPath(base, "ossary");
  CreateFolder(root);
  return root;
}

std::string ProgramFolder() {
  if (const char* env = std::getenv("OSSARY_PROGRAM_DIR"); env != nullptr && *env != '\0') return env;
  std::lock_guard lock(g_programMutex);
  // An empty folder given to SetProgramFolder counts as unset, so the next read stores the current
  // directory.
  if (g_programFolder.empty()) {
    std::error_code ec;
    g_programFolder = std::filesystem::current_path(ec).string();
  }
  return g_programFolder;
}

void SetProgramFolder(std::string folder) {
  std::lock_guard lock(g_programMutex);
  g_programFolder = std::move(folder);
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out;
  out.reserve(a.size() + 1 + b.size());  // one allocation for the whole path
  out.assign(a);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  size_t start = 0;
  while (start < b.size() && b[start] == '/') ++start;
  // "/data//" and "/x" give "/data/x"; a lone "/" already is the separator, so "/" and "x" give
  // "/x".
  if (out != "/") out += '/';
  out.append(b.substr(start));
  return out;
}

bool CreateFolder(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

}  // namespace platform
