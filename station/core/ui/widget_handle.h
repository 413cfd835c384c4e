// A window handle for a widget of the shell: the station's messages to it
// reach the widget's Handle(msg, wParam, lParam) while the widget lives, and
// the handle leads back to the widget through the window registry.
#pragma once

#include <QPointer>

#include "platform/messages.h"
#include "station/core/ui/qt_window_registry.h"

namespace shell {

template <class Widget>
HWND CreateWidgetHandle(Widget* widget) {
  QPointer<Widget> self(widget);
  HWND hwnd = platform::CreateWindowHandle([self](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    return self.isNull() ? 0 : self->Handle(msg, wParam, lParam);
  });
  RegisterWidgetHandle(hwnd, widget);
  return hwnd;
}

inline void DestroyWidgetHandle(HWND hwnd) {
  RegisterWidgetHandle(hwnd, nullptr);
  platform::DestroyWindowHandle(hwnd);
}

}  // namespace shell
