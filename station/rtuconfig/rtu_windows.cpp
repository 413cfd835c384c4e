#include "station/rtuconfig/rtu_windows.h"

#include <atomic>

namespace {
std::atomic<HWND> g_generalParameters{nullptr};
}  // namespace

HWND GeneralParametersWindowHandle() { return g_generalParameters.load(); }
void SetGeneralParametersWindowHandle(HWND window) { g_generalParameters.store(window); }
