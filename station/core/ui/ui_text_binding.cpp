#include "station/core/ui/ui_text_binding.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTreeWidget>

#include <utility>
#include <vector>

#include "station/core/ui_strings.h"

namespace ui_text {
namespace {

// The objects that hold the bindings carry this name, so that Renew finds
// them among a window's children without meta-object information.
const QString kBindingName = QStringLiteral("ossary-ui-text");

class Binding : public QObject {
 public:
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

QString Slot(int slot) {
  return slot >= 0 && slot < kUiStringSlots ? QString::fromUtf16(u_strings[slot]) : QString();
}

void Bind(QObject* target, std::function<void()> apply) {
  if (target == nullptr || !apply) return;
  apply();
  new Binding(target, std::move(apply));
}

void BindLabel(QLabel* label, int slot) {
  Bind(label, [label, slot] { label->setText(Slot(slot)); });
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

void Renew(QObject* root) {
  if (root == nullptr) return;
  // The bindings first, then their runs: a run may remove widgets, and a
  // binding gone with its widget is skipped.
  std::vector<QPointer<Binding>> found;
  for (QObject* object : root->findChildren<QObject*>(kBindingName)) {
    if (auto* binding = dynamic_cast<Binding*>(object)) found.emplace_back(binding);
  }
  for (const QPointer<Binding>& binding : found) {
    if (!binding.isNull()) binding->Apply();
  }
}

}  // namespace ui_text
