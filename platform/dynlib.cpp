/*
 * Maps Windows library names to shared objects in the program folder and builds the Win32 loading
 * calls on dlopen, dlsym and dlclose. An HMODULE is the dlopen handle itself. Failures of loading
 * and lookup leave a text for the calling thread, which a later success does not clear.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace platform {
namespace {

thread_local std::string t_lastError;

void SetLastLoadError(const char* text) { t_lastError = text != nullptr ? text : "unknown error"; }

}  // namespace

std::string LibraryFileName(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find("..") != std::string_view::npos) {
    return "";
  }
  constexpr std::string_view kDll = ".dll";
  // The strict comparison keeps a bare ".dll" whole, which becomes "lib.dll.so".
  if (name.size() > kDll.size() && EqualsNoCase(name.substr(name.size() - kDll.size()), kDll)) {
    name.remove_suffix(kDll.size());
  }
  return "lib" + std::string(name) + ".so";
}

std::string LastLoadError() { return t_lastError; }

}  // namespace platform

HMODULE LoadLibrary(const char* name) {
  std::string file = platform::LibraryFileName(name != nullptr ? name : "");
  if (file.empty()) {
    platform::SetLastLoadError("refused library name (empty or a path)");
    return nullptr;
  }
  std::string path = platform::ResolveDataPath(platform::ProgramFolder(), file);
  // A name without '/' would make dlopen search the system's library paths.
  if (path.find('/') == std::string::npos) path = "./" + path;
  // RTLD_NOW makes a library with unresolved functions fail here and not at their first call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    platform::SetLastLoadError(dlerror());
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(handle);
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (module == nullptr || name == nullptr) {
    platform::SetLastLoadError("no library or no symbol name");
    return nullptr;
  }
  // Clears any older error, so that the text read after dlsym belongs to this lookup.
  dlerror();
  void* symbol = dlsym(reinterpret_cast<void*>(module), name);
  if (symbol == nullptr) platform::SetLastLoadError(dlerror());
  return symbol;
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr) return FALSE;
  // Handles are counted: a library loaded twice stays until its second close.
  return dlclose(reinterpret_cast<void*>(module)) == 0 ? TRUE : FALSE;
}
