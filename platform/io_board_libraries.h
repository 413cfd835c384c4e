// The vendor libraries of two I/O board kinds, loaded by name at run time:
// biodaq.dll (the PCIe-1760's instant digital I/O controls) and cbw32.dll (the
// Measurement Computing boards' Universal Library). Their entry points are
// reached through function tables of the station's own types; no vendor
// header is used. Where a library is absent its board is not found, as a
// missing board is not.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace platform {

// Where the board libraries come from: by default LoadLibrary, GetProcAddress
// and FreeLibrary on the program folder. Tests put simulated boards behind it.
struct BoardLibrarySource {
  HMODULE (*load)(const char* name) = nullptr;
  void* (*symbol)(HMODULE module, const char* name) = nullptr;
  BOOL (*unload)(HMODULE module) = nullptr;
};
// The table stays the caller's; null restores the program folder. Forgets a
// library loaded from the previous source.
void SetBoardLibrarySource(const BoardLibrarySource* source);

// ---- DAQNavi (biodaq.dll) -----------------------------------------------------

// A result of this value or above is an error; reads and writes succeed with 0.
inline constexpr uint32_t kDaqErrorFirst = 0xE0000000u;
inline constexpr int32_t kDaqAccessWriteWithReset = 2;

struct DaqDeviceInformation {
  const char* description = nullptr;  // "PCIE-1760,BID#0"
  int32_t accessMode = 0;
  int32_t moduleIndex = 0;
};

// An instant digital output or input control: a pointer to its operations.
struct DaqControl;
struct DaqControlOps {
  uint32_t (*selectDevice)(DaqControl* control, const DaqDeviceInformation* device);
  // Output controls write ports, input controls read them (count ports from first).
  uint32_t (*writePorts)(DaqControl* control, int32_t first, int32_t count, const uint8_t* data);
  uint32_t (*readPorts)(DaqControl* control, int32_t first, int32_t count, uint8_t* data);
  void (*release)(DaqControl* control);
};
struct DaqControl {
  const DaqControlOps* ops;
};
using DaqControlFactory = DaqControl* (*)();

struct DaqNaviLibrary {
  DaqControlFactory createDoControl = nullptr;  // "AdxInstantDoCtrlCreate"
  DaqControlFactory createDiControl = nullptr;  // "AdxInstantDiCtrlCreate"
};
// Loads biodaq.dll the first time and keeps it loaded; null while the library
// or one of its two factories is missing (the next call tries again).
const DaqNaviLibrary* DaqNavi();

// ---- Universal Library (cbw32.dll) -------------------------------------------

inline constexpr int kUlAuxPort = 1;
inline constexpr int kUlFirstPortA = 10;
inline constexpr int kUlFirstPortB = 11;
inline constexpr int kUlFirstPortCL = 12;
inline constexpr int kUlFirstPortCH = 13;
inline constexpr int kUlDigitalOut = 1;
inline constexpr int kUlDigitalIn = 2;
// Size of the buffer that receives a board name.
inline constexpr int kUlBoardNameSize = 32;

// Results: 0 no error, an error code otherwise.
struct UniversalLibrary {
  HMODULE module = nullptr;
  int (*cbDBitOut)(int board, int portType, int bit, uint16_t value) = nullptr;
  int (*cbDBitIn)(int board, int portType, int bit, uint16_t* value) = nullptr;
  int (*cbDIn)(int board, int portType, uint16_t* value) = nullptr;
  int (*cbDOut)(int board, int portType, uint16_t value) = nullptr;
  int (*cbDeclareRevision)(float* revision) = nullptr;
  int (*cbGetBoardName)(int board, char* name) = nullptr;  // name: kUlBoardNameSize bytes
};
// Loads cbw32.dll and looks up its six entry points into library (unloading
// what it held). False, with library empty, when the library or an entry
// point is missing.
bool LoadUniversalLibrary(UniversalLibrary& library);
// Looked up when it is used: null when absent or the library is not loaded.
using UlConfigPort = int (*)(int board, int portType, int direction);
UlConfigPort UniversalLibraryConfigPort(const UniversalLibrary& library);
// Unloads the library and forgets its entry points.
void UnloadUniversalLibrary(UniversalLibrary& library);

}  // namespace platform
