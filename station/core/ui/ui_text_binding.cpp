/*
 * Ties widget texts to slots of the string table so that they can be set again when the table
 * changes. Each helper passes Bind a closure that looks its text up afresh; Bind runs it once,
 * then stores it in a child object of the widget. A renewal first gathers the bindings below its
 * roots, then runs them. Qt's object tree is the only registry, so a deleted widget needs no
 * unregistering.
 */
#include "station/core/ui/ui_text_binding.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui_strings.h"

namespace ui_text {
namespace {

// The objects that hold the bindings carry this name, so that Renew finds
// them among a window's children without meta-object information.
const QString kBindingName = QStringLiteral("ossary-ui-text");

class Binding : public QObject {
 public:
  // Having target as its QObject parent makes Qt delete the binding along with the widget.
  Binding(QObject* target, std::function<void()> apply) : QObject(target), apply_(std::move(apply)) {
    setObjectName(kBindingName);
  }
  void Apply() const {
    if (apply_) apply_();
  }

 private:
  std::function<void()> apply_;
};

}  // namespace

// A slot outside 0 .. kUiStringSlots - 1 gives an empty text instead of a read past the table.
QString Slot(int slot) {
  return slot >= 0 && slot < kUiStringSlots ? QString::fromUtf16(u_strings[slot]) : QString();
}

void Bind(QObject* target, std::function<void()> apply) {
  if (target == nullptr || !apply) return;
  apply();
  // Comes after the first run because the move gives the closure away.
  new Binding(target, std::move(apply));
}

void BindLabel(QLabel* label, int slot) {
  Bind(label, [label, slot] { label->setText(Slot(slot)); });
}

void BindButton(QAbstractButton* button, int slot) {
  Bind(button, [button, slot] { button->setText(Slot(slot)); });
}

void BindSkinnedButton(QAbstractButton* button, int slot) {
  Bind(button, [button, slot] {
    button->setText(Slot(slot));
    skin::SetCaption(button, Slot(slot).toStdU16String());
  });
}

void BindWindowTitle(QWidget* window, int slot) {
  Bind(window, [window, slot] { window->setWindowTitle(Slot(slot)); });
}

void BindTitle(QGroupBox* group, int slot) {
  Bind(group, [group, slot] { group->setTitle(Slot(slot)); });
}

void BindAction(QAction* action, int slot) {
  Bind(action, [action, slot] { action->setText(Slot(slot)); });
}

void BindHeader(QTreeWidget* list, std::vector<int> slotList) {
  Bind(list, [list, slotList = std::move(slotList)] {
    QStringList titles;
    for (int slot : slotList) titles << Slot(slot);
    list->setHeaderLabels(titles);
  });
}

void BindItems(QComboBox* box, std::vector<int> slotList) {
  Bind(box, [box, slotList = std::move(slotList)] {
    // The smaller count bounds both box and list: three items with two slots renew items 0 and 1
    // only.
    const int count = std::min(box->count(), static_cast<int>(slotList.size()));
    for (int i = 0; i < count; ++i) box->setItemText(i, Slot(slotList[static_cast<size_t>(i)]));
  });
}

QLabel* NewLabel(int slot, QWidget* parent) {
  auto* label = new QLabel(parent);
  BindLabel(label, slot);
  return label;
}

QPushButton* NewButton(int slot, QWidget* parent) {
  auto* button = new QPushButton(parent);
  BindButton(button, slot);
  return button;
}

namespace {

// Adds the bindings of root and of its descendants that are not in seen yet.
void Collect(QObject* root, std::unordered_set<const QObject*>& seen, std::vector<QPointer<Binding>>& found) {
  // The search covers the whole subtree, and a binding is a child of its target, so root's own
  // bindings are found too.
  for (QObject* object : root->findChildren<QObject*>(kBindingName)) {
    auto* binding = dynamic_cast<Binding*>(object);
    // An owned dialog is reached from its owner and again as a top-level widget; the second insert
    // fails, so its binding is listed once.
    if (binding != nullptr && seen.insert(binding).second) found.emplace_back(binding);
  }
}

// The bindings first, then their runs: a run may remove widgets, and a
// binding gone with its widget is skipped.
void RunAll(const std::vector<QPointer<Binding>>& found) {
  for (const QPointer<Binding>& binding : found) {
    if (!binding.isNull()) binding->Apply();
  }
}

}  // namespace

void Renew(QObject* root) {
  if (root == nullptr) return;
  std::unordered_set<const QObject*> seen;
  std::vector<QPointer<Binding>> found;
  Collect(root, seen, found);
  RunAll(found);
}

void RenewAllWindows() {
  // Without an application object, or with one that has no widgets, the cast gives null and there
  // is nothing to renew.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  std::unordered_set<const QObject*> seen;
  std::vector<QPointer<Binding>> found;
  for (QWidget* window : QApplication::topLevelWidgets()) Collect(window, seen, found);
  RunAll(found);
}

}  // namespace ui_text
