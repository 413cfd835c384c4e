/*
 * Places a window by working out its top-left corner from a centre point and its size; a missing
 * window or reference widget leaves everything where it is.
 */
#include "station/core/ui/window_centering.h"

#include <QPoint>
#include <QWidget>

#include "station/core/station_globals.h"
#include "station/core/ui/qt_window_registry.h"

namespace {

void CenterIn(QWidget* window, const QPoint& centre, int verticalOffset) {
  // A top-level window is moved by the corner of its frame, so title bar and borders count in its
  // size.
  const QSize size = window->isWindow() ? window->frameGeometry().size() : window->geometry().size();
  window->move(centre.x() - size.width() / 2, centre.y() - size.height() / 2 + verticalOffset);
}

}  // namespace

void CenterOnMainWindow(QWidget* window, int verticalOffset) {
  QWidget* main = shell::WidgetForHandle(MainWindow);
  if (window == nullptr || main == nullptr) return;
  CenterIn(window, main->mapToGlobal(QPoint(main->width() / 2, main->height() / 2)), verticalOffset);
}

void CenterOnMainWindow(HWND window, int verticalOffset) {
  CenterOnMainWindow(shell::WidgetForHandle(window), verticalOffset);
}

void CenterOnParent(QWidget* window, int verticalOffset) {
  if (window == nullptr || window->parentWidget() == nullptr) return;
  const QWidget* parent = window->parentWidget();
  // A child's position is relative to its parent, so nothing is mapped to the screen: width 200 in
  // a parent of 700 gives x = 350 - 100 = 250.
  CenterIn(window, QPoint(parent->width() / 2, parent->height() / 2), verticalOffset);
}

void CenterOnParent(HWND window, int verticalOffset) { CenterOnParent(shell::WidgetForHandle(window), verticalOffset); }
