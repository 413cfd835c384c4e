/*
 * Keeps the general-parameters window's handle in an atomic and posts reload messages without
 * waiting for the windows to handle them.
 */
#include "station/rtuconfig/rtu_windows.h"

#include <atomic>

#include "platform/messages.h"
#include "station/link/neighbour_services.h"

namespace {
std::atomic<HWND> g_generalParameters{nullptr};
}  // namespace

HWND GeneralParametersWindowHandle() { return g_generalParameters.load(); }
void SetGeneralParametersWindowHandle(HWND window) { g_generalParameters.store(window); }

void PostRtuConfigReload() {
  constexpr UINT kReload = WM_USER + 1;
  // The handle is read once, so the value tested is the value posted to.
  if (HWND window = GeneralParametersWindowHandle()) PostMessage(window, kReload, 0, 0);
  for (LinkWindow window : {LinkWindow::kConfig, LinkWindow::kProgram, LinkWindow::kProgramEntry}) {
    PostToLinkWindow(window, kReload, 0, 0);
  }
}
