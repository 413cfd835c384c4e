/*
 * Keeps one atomic handle slot per window kind, so a handle can be read or replaced without a
 * lock.
 */
#include "station/core/ui/station_windows.h"

#include <atomic>

namespace {
std::atomic<HWND> g_windows[static_cast<size_t>(StationWindow::kCount)] = {};
}  // namespace

HWND ActiveModelessWindow = nullptr;

HWND StationWindowHandle(StationWindow window) { return g_windows[static_cast<size_t>(window)].load(); }

void SetStationWindowHandle(StationWindow window, HWND hwnd) { g_windows[static_cast<size_t>(window)].store(hwnd); }

void NoteModelessActivation(HWND window, bool active) {
  if (active) {
    ActiveModelessWindow = window;
  } else if (ActiveModelessWindow == window) {
    // A late deactivation of another window leaves the newer active one in place.
    ActiveModelessWindow = nullptr;
  }
}
