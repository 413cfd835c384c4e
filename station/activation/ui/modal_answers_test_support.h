// Tests: acts on a modal dialog once its own event loop runs, as an operator
// would (the dialog's exec() returns only after act has ended it).
#pragma once

#include <QApplication>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

namespace activation_test {

// The look-up is bounded by time, not by a count of tries: a dialog that opens
// only after a slow peer's reply (a loaded machine) must still be found. The
// first tries are queued at once, later ones every 2 ms.
template <typename Dialog>
void TryModal(std::shared_ptr<std::function<void(Dialog&)>> act, int tries,
              std::chrono::steady_clock::time_point deadline) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* d = dynamic_cast<Dialog*>(w); d != nullptr && d->isVisible()) {
      (*act)(*d);
      return;
    }
  }
  if (std::chrono::steady_clock::now() >= deadline) return;
  auto again = [act, tries, deadline] { TryModal<Dialog>(act, tries + 1, deadline); };
  if (tries < 100) {
    QMetaObject::invokeMethod(qApp, again, Qt::QueuedConnection);
  } else {
    QTimer::singleShot(2, qApp, again);
  }
}

// Queues act for the next visible dialog of type Dialog; while none is open
// yet the look-up is tried again, for up to a minute.
template <typename Dialog>
void WhenModalOpen(std::function<void(Dialog&)> act) {
  auto shared = std::make_shared<std::function<void(Dialog&)>>(std::move(act));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  QMetaObject::invokeMethod(qApp, [shared, deadline] { TryModal<Dialog>(shared, 0, deadline); }, Qt::QueuedConnection);
}

}  // namespace activation_test
