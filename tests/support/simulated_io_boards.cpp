/*
 * Plays two vendor libraries by giving the platform code a table that loads, looks up and unloads
 * them, with the looked-up names leading to fake functions here. The fakes are plain functions
 * with no context argument, so they find the current simulation through one global pointer, take
 * their answers from its fields and leave their records there. The constructor sets that pointer
 * and the destructor clears it, so the fakes may run only between the two.
 */
#include "tests/support/simulated_io_boards.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/io_board_libraries.h"

namespace testing_support {
namespace {

// The fakes use this without a null check, so a simulation must exist whenever one of them runs.
SimulatedIoBoards* g_sim = nullptr;
bool g_ulFreshLoad = false;  // the next cbDIn is the open's probe

// Distinct non-null handles for the two libraries.
char g_daqHandle;
// Only the addresses of these two objects matter; nothing is read through the handles.
char g_ulHandle;
HMODULE DaqModule() { return reinterpret_cast<HMODULE>(&g_daqHandle); }
HMODULE UlModule() { return reinterpret_cast<HMODULE>(&g_ulHandle); }

// ---- DAQNavi controls ----
struct SimControl : platform::DaqControl {
  // Fixed at creation; WritePorts and ReadPorts use it to turn down a control of the wrong
  // direction.
  bool output = false;
};

uint32_t SelectDevice(platform::DaqControl*, const platform::DaqDeviceInformation* device) {
  // Recorded even when the selection is set to fail. Text "X", mode 1 and module 0 give "X/1/0"; a
  // null description counts as empty.
  g_sim->daqDescription = std::string(device->description != nullptr ? device->description : "") + "/" +
                          std::to_string(device->accessMode) + "/" + std::to_string(device->moduleIndex);
  return g_sim->daqSelectResult;
}
uint32_t WritePorts(platform::DaqControl* control, int32_t first, int32_t count, const uint8_t* data) {
  // Only port 0 of an output control, one port at a time, is accepted; a refused write leaves no
  // record.
  if (!static_cast<SimControl*>(control)->output || first != 0 || count != 1) return platform::kDaqErrorFirst;
  g_sim->daqPortWrites.push_back(data[0]);
  return 0;
}
uint32_t ReadPorts(platform::DaqControl* control, int32_t first, int32_t count, uint8_t* data) {
  if (static_cast<SimControl*>(control)->output || first != 0 || count != 1) return platform::kDaqErrorFirst;
  // The inputs are handed over even when the result reports a failure.
  data[0] = g_sim->daqInputs;
  return g_sim->daqReadResult;
}
void Release(platform::DaqControl* control) {
  --g_sim->daqLiveControls;
  delete static_cast<SimControl*>(control);
}
const platform::DaqControlOps kControlOps{SelectDevice, WritePorts, ReadPorts, Release};

platform::DaqControl* Create(bool output, bool creates) {
  // A refused creation returns before the count, so daqLiveControls counts real objects only.
  if (!creates) return nullptr;
  auto* control = new SimControl;
  control->ops = &kControlOps;
  control->output = output;
  ++g_sim->daqLiveControls;
  return control;
}
platform::DaqControl* CreateDo() { return Create(true, g_sim->daqDoCreates); }
platform::DaqControl* CreateDi() { return Create(false, g_sim->daqDiCreates); }

// ---- Universal Library ----
void Record(const char* name, std::initializer_list<int> args) {
  std::string call = std::string(name) + "(";
  bool first = true;
  for (int a : args) {
    call += (first ? "" : ",") + std::to_string(a);
    first = false;
  }
  g_sim->ulCalls.push_back(call + ")");
}
int DBitOut(int board, int port, int bit, uint16_t value) {
  Record("cbDBitOut", {board, port, bit, value});
  return 0;
}
// The port is recorded but does not choose the input: with ulInputs 5 (binary 101), bit 2 reads 1
// and bit 1 reads 0 on every port.
int DBitIn(int board, int port, int bit, uint16_t* value) {
  Record("cbDBitIn", {board, port, bit});
  *value = static_cast<uint16_t>((g_sim->ulInputs >> bit) & 1);
  return 0;
}
int DIn(int board, int port, uint16_t* value) {
  Record("cbDIn", {board, port});
  *value = g_sim->ulInputs;
  // Taken and cleared in one go, so the first cbDIn after a load answers ulProbeResult and later
  // ones ulReadResult, until the next load.
  const bool probe = g_ulFreshLoad;
  g_ulFreshLoad = false;
  return probe ? g_sim->ulProbeResult : g_sim->ulReadResult;
}
int DOut(int board, int port, uint16_t value) {
  Record("cbDOut", {board, port, value});
  return 0;
}
// Kept in ulRevision only; this call does not appear in ulCalls.
int DeclareRevision(float* revision) {
  g_sim->ulRevision = *revision;
  return 0;
}
int GetBoardName(int board, char* name) {
  Record("cbGetBoardName", {board});
  // A longer name is cut to fit, terminator included; the caller's buffer must hold
  // kUlBoardNameSize bytes.
  std::snprintf(name, platform::kUlBoardNameSize, "%s", g_sim->ulBoardName.c_str());
  return 0;
}
int DConfigPort(int board, int port, int direction) {
  Record("cbDConfigPort", {board, port, direction});
  return 0;
}

// Names must match exactly, case included. An absent library gives null and is not counted as
// loaded.
HMODULE Load(const char* name) {
  const std::string_view n(name);
  if (n == "biodaq.dll" && g_sim->daqPresent) {
    ++g_sim->daqLoads;
    return DaqModule();
  }
  if (n == "cbw32.dll" && g_sim->ulPresent) {
    ++g_sim->ulLoads;
    g_ulFreshLoad = true;
    return UlModule();
  }
  return nullptr;
}

template <typename F>
void* Address(F f) {
  return reinterpret_cast<void*>(f);
}

void* Symbol(HMODULE module, const char* name) {
  const std::string_view n(name);
  if (module == DaqModule()) {
    if (n == "AdxInstantDoCtrlCreate") return Address(CreateDo);
    if (n == "AdxInstantDiCtrlCreate") return Address(CreateDi);
    return nullptr;
  }
  if (module != UlModule()) return nullptr;
  if (n == "cbDBitOut") return Address(DBitOut);
  if (n == "cbDBitIn") return Address(DBitIn);
  if (n == "cbDIn") return Address(DIn);
  if (n == "cbDOut") return Address(DOut);
  if (n == "cbDeclareRevision") return Address(DeclareRevision);
  if (n == "cbGetBoardName") return Address(GetBoardName);
  // When the test hides this export, the lookup falls through to null.
  if (n == "cbDConfigPort" && g_sim->ulConfigPortPresent) return Address(DConfigPort);
  return nullptr;
}

BOOL Unload(HMODULE module) {
  if (module == UlModule()) ++g_sim->ulUnloads;
  return TRUE;
}

const platform::BoardLibrarySource kSource{Load, Symbol, Unload};

}  // namespace

SimulatedIoBoards::SimulatedIoBoards() {
  // Set before the source is installed, so that no fake can be reached while the pointer is null.
  g_sim = this;
  platform::SetBoardLibrarySource(&kSource);
}

SimulatedIoBoards::~SimulatedIoBoards() {
  // The reverse order of the constructor, for the same reason.
  platform::SetBoardLibrarySource(nullptr);
  g_sim = nullptr;
}

std::vector<std::string> SimulatedIoBoards::TakeUlCalls() {
  std::vector<std::string> calls;
  // The swap leaves ulCalls empty, so the next take returns only the calls made after this one.
  calls.swap(ulCalls);
  return calls;
}

}  // namespace testing_support
