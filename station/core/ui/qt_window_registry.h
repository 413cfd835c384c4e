// Maps the station's window handles to the Qt widgets that own them, so that
// code holding only an HWND (the main window's toolbar and status bar, dialogs
// given an owner) can reach the widget.
#pragma once

#include "platform/win_types.h"

class QWidget;

namespace shell {

// Records (or, with nullptr, forgets) the widget behind a handle.
void RegisterWidgetHandle(HWND hwnd, QWidget* widget);
// The widget behind a handle, or nullptr when none is registered.
QWidget* WidgetForHandle(HWND hwnd);
// The handle registered for a widget, or nullptr.
HWND HandleForWidget(const QWidget* widget);

}  // namespace shell
