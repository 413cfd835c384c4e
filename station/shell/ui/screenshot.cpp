/*
 * Grabs the main window's widget into a PNG half a second after the call, then posts the ordinary
 * shutdown request.
 */
#include "station/shell/ui/screenshot.h"

#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "platform/messages.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/shell/ui/main_window.h"

namespace {
// Long enough for the window to have laid out and painted its controls.
constexpr int kSettleMs = 500;
}  // namespace

void ScheduleMainWindowScreenshot(HWND mainWindow, std::string path) {
  QWidget* widget = shell::WidgetForHandle(mainWindow);
  if (widget == nullptr) return;
  // The widget is the timer's context object, so the callback is dropped if the widget is
  // destroyed first.
  QTimer::singleShot(kSettleMs, widget, [mainWindow, widget, path = std::move(path)] {
    if (!widget->grab().save(QString::fromStdString(path), "PNG")) {
      std::fprintf(stderr, "ossary: cannot save the screenshot to %s\n", path.c_str());
    }
    // Posted after a failed save too, so the program still ends.
    PostMessage(mainWindow, kShutdownRequestMessage, 0, 0);
  });
}
