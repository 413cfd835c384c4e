#include "station/link/read_back_hand_over.h"

bool SendReadBackTable(LinkWindow window, const void* table) {
  const HWND hwnd = LinkWindowHandle(window);
  if (hwnd == nullptr || table == nullptr) return false;
  SendMessage(hwnd, kReadBackMessage, 0, reinterpret_cast<LPARAM>(table));
  return true;
}
