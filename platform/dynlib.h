// Loadable libraries by their Windows names: LoadLibrary("znv_aes.dll") loads
// libznv_aes.so from the program folder. A missing library gives a null handle,
// never a crash; its users check the handle.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace platform {

// The file name a library name maps to: a ".dll" suffix (any case) is dropped,
// "lib" and ".so" are added ("znv_aes.dll" -> "libznv_aes.so"). "" for a name
// that is empty or is a path ('/', '\\' or ".."), since library names never are.
std::string LibraryFileName(std::string_view name);

// Why the last LoadLibrary or GetProcAddress of the calling thread failed.
std::string LastLoadError();

}  // namespace platform

// Loads the library from the program folder (its file name looked up without
// regard to case); nullptr when the name is refused or the library cannot be loaded.
HMODULE LoadLibrary(const char* name);
// The address of an exported symbol; nullptr when absent or for a null handle.
void* GetProcAddress(HMODULE module, const char* name);
// Unloads a library loaded by LoadLibrary; FALSE for a null handle.
BOOL FreeLibrary(HMODULE module);
