/*
 * Keeps one window handle per status family in a table of atomics and passes changes of RTU
 * records on to the open windows. The handles can be set and read on different threads without a
 * lock. A change first renews the RTU's list row, then posts a reload to the status windows if
 * that RTU is the selected one.
 */
#include "station/link/status_windows.h"

#include <array>
#include <atomic>
#include <memory>

#include "station/core/record_files.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/window_text_refreshers.h"
#include "station/link/neighbour_services.h"
#include "station/link/rtu_replies.h"

namespace {

std::array<std::atomic<HWND>, static_cast<size_t>(StatusFamily::kCount)> g_statusWindows{};

}  // namespace

HWND StatusWindowHandle(StatusFamily family) {
  const size_t i = static_cast<size_t>(family);
  return i < g_statusWindows.size() ? g_statusWindows[i].load() : nullptr;
}

void SetStatusWindowHandle(StatusFamily family, HWND hwnd) {
  const size_t i = static_cast<size_t>(family);
  if (i < g_statusWindows.size()) g_statusWindows[i].store(hwnd);
}

void NotifyRtuUpdated(const RtuRecord* rec, uint32_t number) {
  // RTU numbers start at 1, rows and SelectedRtu at 0: number 5 is row 4. Zero must leave here,
  // because number - 1 would wrap to 0xFFFFFFFF.
  if (number < 1) return;
  if (rec != nullptr && LinkWindowHandle(LinkWindow::kRtuList) != nullptr) UpdateRtuListRow(number - 1, rec, 0);
  if (number - 1 != SelectedRtu) return;
  for (size_t f = 0; f < g_statusWindows.size(); ++f) {
    const HWND window = g_statusWindows[f].load();
    if (window != nullptr) PostMessage(window, kStatusWindowReload, 0, 0);
  }
}

void RenewRtuWindowTexts() {
  auto buffer = std::make_unique<RtuRecord>();
  for (uint32_t index = 0; index < RtuCount; ++index) {
    RtuRecord* rec = buffer.get();
    if (read_rtu(&rec, index) != kRtuRecordSize || rec == nullptr) continue;  // only a record read whole
    NoteRtuActivity(nullptr, index + 1, rec);
    if (LinkWindowHandle(LinkWindow::kRtuList) != nullptr) UpdateRtuListRow(index, rec, 0);
  }
}

void RegisterRtuWindowTexts() { AddWindowTextRefresher(&RenewRtuWindowTexts); }
