// Texts of the UI string table that a window's widgets show, renewed after a
// language change. A window binds each such text when it builds the widget;
// the folder's refresher (station/core/window_text_refreshers.h) renews the
// bindings of its open windows once a new language file is loaded.
#pragma once

#include <QString>

#include <functional>
#include <vector>

class QAbstractButton;
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QObject;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace ui_text {

// The current text of a slot.
QString Slot(int slot);
// Runs `apply` now and again at each Renew of an object that holds `target`
// (target itself or an ancestor). The binding is a child of target and ends
// with it, so `apply` may use target (and its children) freely.
void Bind(QObject* target, std::function<void()> apply);
// The common cases: a label's text, a button's (or check box's) text, a
// window's title, a group's title, an action's text, a list's column titles,
// each from one slot.
void BindLabel(QLabel* label, int slot);
void BindButton(QAbstractButton* button, int slot);
// A skinned button's text and caption (skinned_buttons.h), each from one slot.
void BindSkinnedButton(QAbstractButton* button, int slot);
void BindWindowTitle(QWidget* window, int slot);
void BindTitle(QGroupBox* group, int slot);
void BindAction(QAction* action, int slot);
void BindHeader(QTreeWidget* list, std::vector<int> slotList);
// A list box's items, item i from slotList[i] (items beyond the list keep
// their texts).
void BindItems(QComboBox* box, std::vector<int> slotList);
// A new label or push button of parent that shows a slot's text, bound.
QLabel* NewLabel(int slot, QWidget* parent);
QPushButton* NewButton(int slot, QWidget* parent);
// Runs every binding of root and of its descendants. UI thread.
void Renew(QObject* root);
// Runs every binding of every window of the application (open or hidden),
// each once, even where one window is another's child: the refresher that
// renews the modeless windows after a language change. UI thread.
void RenewAllWindows();

}  // namespace ui_text
