/*
 * Keeps one table from window handles to widgets, searched in either direction, with each access
 * under the same mutex.
 */
#include "station/core/ui/qt_window_registry.h"

#include <QPointer>
#include <QWidget>
#include <mutex>
#include <unordered_map>

namespace shell {
namespace {

std::mutex g_mutex;
// QPointer: a widget deleted without unregistering reads back as nullptr.
std::unordered_map<HWND, QPointer<QWidget>> g_widgets;

}  // namespace

void RegisterWidgetHandle(HWND hwnd, QWidget* widget) {
  std::lock_guard lock(g_mutex);
  if (widget == nullptr) {
    g_widgets.erase(hwnd);
  } else {
    // Registering a known handle again replaces its widget.
    g_widgets[hwnd] = widget;
  }
}

QWidget* WidgetForHandle(HWND hwnd) {
  std::lock_guard lock(g_mutex);
  auto it = g_widgets.find(hwnd);
  return it == g_widgets.end() ? nullptr : it->second.data();
}

// Searches the whole table; if a widget has several handles, which one is returned is not defined.
HWND HandleForWidget(const QWidget* widget) {
  std::lock_guard lock(g_mutex);
  for (const auto& [hwnd, w] : g_widgets) {
    if (w.data() == widget) return hwnd;
  }
  return nullptr;
}

}  // namespace shell
