/*
 * Hands read-back tables to open link windows through one shared, checked Send.
 */
#include "station/link/read_back_hand_over.h"

namespace {

bool Send(LinkWindow window, WPARAM wParam, const void* table) {
  const HWND hwnd = LinkWindowHandle(window);
  if (hwnd == nullptr || table == nullptr) return false;
  // SendMessage blocks until the window has handled it; with PostMessage the table could be gone
  // first.
  SendMessage(hwnd, kReadBackMessage, wParam, reinterpret_cast<LPARAM>(table));
  return true;
}

}  // namespace

bool SendReadBackTable(LinkWindow window, const void* table) { return Send(window, 0, table); }

bool SendFunctionTable(uint32_t rtu, const ProgramEntry* table) {
  return Send(LinkWindow::kProgramEntry, static_cast<WPARAM>(rtu), table);
}
