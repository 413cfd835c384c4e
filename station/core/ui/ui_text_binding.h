// Texts of the UI string table that a window's widgets show, renewed after a
// language change. A window binds each such text when it builds the widget;
// the folder's refresher (station/core/window_text_refreshers.h) renews the
// bindings of its open windows once a new language file is loaded.
#pragma once

#include <QString>

#include <functional>
#include <vector>

class QAction;
class QGroupBox;
class QLabel;
class QObject;
class QTreeWidget;

namespace ui_text {

// The current text of a slot.
QString Slot(int slot);
// Runs `apply` now and again at each Renew of an object that holds `target`
// (target itself or an ancestor). The binding is a child of target and ends
// with it, so `apply` may use target (and its children) freely.
void Bind(QObject* target, std::function<void()> apply);
// The common cases: a label's text, a group's title, an action's text, a
// list's column titles, each from one slot.
void BindLabel(QLabel* label, int slot);
void BindTitle(QGroupBox* group, int slot);
void BindAction(QAction* action, int slot);
void BindHeader(QTreeWidget* list, std::vector<int> slotList);
// Runs every binding of root and of its descendants. UI thread.
void Renew(QObject* root);

}  // namespace ui_text
