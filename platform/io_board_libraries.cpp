/*
 * Finds the entry points of two board libraries at run time through a replaceable table of load,
 * symbol and unload functions. One library is cached here for the whole process under a mutex; the
 * other is held in a struct its caller owns and unloads. Unloading goes through the table current
 * at that moment, so release a caller-held library before switching the source.
 */
#include "platform/io_board_libraries.h"

#include <mutex>

#include "platform/dynlib.h"

namespace platform {
namespace {

const BoardLibrarySource kProgramFolder{
    [](const char* name) { return ::LoadLibrary(name); },
    [](HMODULE module, const char* name) { return ::GetProcAddress(module, name); },
    [](HMODULE module) { return ::FreeLibrary(module); },
};

std::mutex g_mutex;
const BoardLibrarySource* g_source = &kProgramFolder;
HMODULE g_daqModule = nullptr;  // stays loaded once its factories were found
DaqNaviLibrary g_daq;

template <typename F>
F Symbol(const BoardLibrarySource& source, HMODULE module, const char* name) {
  return reinterpret_cast<F>(source.symbol(module, name));
}

const BoardLibrarySource& Source() {
  // The lock covers only reading the pointer; callers then use the table unlocked, so it must
  // outlive their calls.
  std::lock_guard<std::mutex> lock(g_mutex);
  return *g_source;
}

}  // namespace

void SetBoardLibrarySource(const BoardLibrarySource* source) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_source = source != nullptr ? source : &kProgramFolder;
  // With the handle cleared, the next DaqNavi() call loads from the new source.
  g_daqModule = nullptr;
  g_daq = {};
}

const DaqNaviLibrary* DaqNavi() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The handle marks the cache as filled: it is set only after both factories were found.
  if (g_daqModule != nullptr) return &g_daq;
  const BoardLibrarySource& source = *g_source;
  HMODULE module = source.load("biodaq.dll");
  if (module == nullptr) return nullptr;
  DaqNaviLibrary daq;
  daq.createDoControl = Symbol<DaqControlFactory>(source, module, "AdxInstantDoCtrlCreate");
  daq.createDiControl = Symbol<DaqControlFactory>(source, module, "AdxInstantDiCtrlCreate");
  if (daq.createDoControl == nullptr || daq.createDiControl == nullptr) {
    source.unload(module);
    return nullptr;
  }
  g_daqModule = module;
  g_daq = daq;
  return &g_daq;
}

bool LoadUniversalLibrary(UniversalLibrary& library) {
  // Releasing the old module first leaves library empty on either failure return below.
  UnloadUniversalLibrary(library);
  const BoardLibrarySource& source = Source();
  HMODULE module = source.load("cbw32.dll");
  if (module == nullptr) return false;
  UniversalLibrary loaded;
  loaded.module = module;
  loaded.cbDBitOut = Symbol<decltype(loaded.cbDBitOut)>(source, module, "cbDBitOut");
  loaded.cbDBitIn = Symbol<decltype(loaded.cbDBitIn)>(source, module, "cbDBitIn");
  loaded.cbDIn = Symbol<decltype(loaded.cbDIn)>(source, module, "cbDIn");
  loaded.cbDOut = Symbol<decltype(loaded.cbDOut)>(source, module, "cbDOut");
  loaded.cbDeclareRevision = Symbol<decltype(loaded.cbDeclareRevision)>(source, module, "cbDeclareRevision");
  loaded.cbGetBoardName = Symbol<decltype(loaded.cbGetBoardName)>(source, module, "cbGetBoardName");
  if (loaded.cbDBitOut == nullptr || loaded.cbDBitIn == nullptr || loaded.cbDIn == nullptr ||
      loaded.cbDOut == nullptr || loaded.cbDeclareRevision == nullptr || loaded.cbGetBoardName == nullptr) {
    source.unload(module);
    return false;
  }
  library = loaded;
  return true;
}

UlConfigPort UniversalLibraryConfigPort(const UniversalLibrary& library) {
  if (library.module == nullptr) return nullptr;
  // Not among the entry points required at load, so a library lacking it still loads.
  return Symbol<UlConfigPort>(Source(), library.module, "cbDConfigPort");
}

void UnloadUniversalLibrary(UniversalLibrary& library) {
  if (library.module != nullptr) Source().unload(library.module);
  // The reset nulls module, so a repeated call skips the unload.
  library = {};
}

}  // namespace platform
