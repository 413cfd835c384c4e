/*
 * Refills a window's function drop-down in one pass, and does nothing when the window or the list
 * is missing.
 */
#include "station/rtuconfig/ui/function_combo.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QWidget>

#include "station/rtuconfig/code_fields.h"

void FillFunctionCombo(QWidget* window, size_t lastEntryIndex, size_t selectedIndex) {
  if (window == nullptr) return;
  auto* list = window->findChild<QComboBox*>(QStringLiteral("1656"));
  if (list == nullptr) return;
  // Without the blocker, clearing, filling and selecting would each reach handlers of index
  // changes.
  const QSignalBlocker block(list);
  list->clear();
  for (const std::u16string& name : FunctionComboItems(lastEntryIndex)) {
    list->addItem(QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size())));
  }
  list->setCurrentIndex(static_cast<int>(selectedIndex));
}
