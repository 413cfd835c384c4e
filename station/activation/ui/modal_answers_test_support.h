// Tests: acts on a modal dialog once its own event loop runs, as an operator
// would (the dialog's exec() returns only after act has ended it).
#pragma once

#include <QApplication>
#include <QMetaObject>
#include <QWidget>
#include <functional>
#include <memory>

namespace activation_test {

template <typename Dialog>
void TryModal(std::shared_ptr<std::function<void(Dialog&)>> act, int triesLeft) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* d = dynamic_cast<Dialog*>(w); d != nullptr && d->isVisible()) {
      (*act)(*d);
      return;
    }
  }
  if (triesLeft <= 0) return;
  QMetaObject::invokeMethod(qApp, [act, triesLeft] { TryModal<Dialog>(act, triesLeft - 1); }, Qt::QueuedConnection);
}

// Queues act for the next visible dialog of type Dialog; while none is open
// yet the look-up is queued again, a bounded number of times.
template <typename Dialog>
void WhenModalOpen(std::function<void(Dialog&)> act) {
  auto shared = std::make_shared<std::function<void(Dialog&)>>(std::move(act));
  QMetaObject::invokeMethod(qApp, [shared] { TryModal<Dialog>(shared, 10000); }, Qt::QueuedConnection);
}

}  // namespace activation_test
