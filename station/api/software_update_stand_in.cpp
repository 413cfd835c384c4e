/*
 * Answers the update check from an atomic flag that a setter changes, so no file is read, and
 * keeps the update dialog's window handle in a second atomic that a getter and setter share.
 */
#include "station/api/software_update_stand_in.h"

#include <atomic>

#include "station/core/main_window_controls.h"
#include "station/core/stand_in_journal.h"

namespace {

constexpr UINT kUpdateSoftwareCommand = 36160;

std::atomic<bool> g_updateAvailable{false};

}  // namespace

// Stand-in: the software update replaces this.
uint32_t CheckForUpdate() {
  RecordStandInCall("CheckForUpdate");
  const bool available = g_updateAvailable.load();
  // The last argument is the hide flag, the reverse of the result.
  ShowToolbarButton(MainToolbar, kUpdateSoftwareCommand, available ? 0 : 1);
  return available ? 1 : 0;
}

void SetStandInUpdateAvailable(bool available) { g_updateAvailable.store(available); }

namespace {
std::atomic<HWND> g_updateWindow{nullptr};
}  // namespace

HWND SoftwareUpdateWindowHandle() { return g_updateWindow.load(); }
void SetSoftwareUpdateWindowHandle(HWND window) { g_updateWindow.store(window); }
