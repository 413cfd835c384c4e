/*
 * Builds a two-column check list whose header acts as a pair of buttons: a click on the first
 * column ticks the items, a click on the second unticks them. A dialog makes the list, fills it
 * with the event texts followed by numbered alarms, and sizes the columns from the width the list
 * has at that moment. The tick state sits in column 0 of the items themselves.
 */
#include "station/integrations/ui/setup_dialog_parts.h"

#include <QColor>
#include <QHeaderView>
#include <QObject>
#include <QTreeWidget>
#include <algorithm>
#include <string_view>

#include "platform/text.h"
#include "station/logs/event_filter.h"

namespace integrations_ui {

namespace {
const QColor kFilterText(65, 112, 190);
}  // namespace

QTreeWidget* MakeMessageFilterList(QWidget* parent, int id, const QString& selectAll, const QString& clearAll) {
  auto* filter = Named(new QTreeWidget(parent), id);
  filter->setColumnCount(2);
  filter->setHeaderLabels({selectAll, clearAll});
  filter->setRootIsDecorated(false);
  filter->header()->setSectionsClickable(true);
  filter->header()->setStretchLastSection(false);
  filter->setMinimumSize(330, 300);
  // The list is also the connection's context object, so the connection ends with it and the
  // captured pointer is not used afterwards.
  QObject::connect(filter->header(), &QHeaderView::sectionClicked, filter,
                   [filter](int column) { TickAllFilterItems(filter, column == 0); });
  return filter;
}

void AddMessageFilterItem(QTreeWidget* filter, const QString& text, bool on) {
  auto* it = new QTreeWidgetItem(filter, {text});
  it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
  it->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  it->setForeground(0, kFilterText);
}

void AddMessageFilterItems(QTreeWidget* filter, const QString& systemAlarm, size_t alarms) {
  for (size_t i = 0; i < kEventFilterItemCount; ++i) {
    const std::u16string text = EventFilterItemText(i);
    AddMessageFilterItem(filter, QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())), false);
  }
  for (size_t i = 0; i < alarms; ++i) AddMessageFilterItem(filter, QString("%1 %2").arg(systemAlarm).arg(i + 1), false);
}

void SizeMessageFilterColumns(QTreeWidget* filter) {
  filter->setColumnWidth(0, 150);
  // At the minimum width of 330 this gives 330 - 175 = 155; below 175 the column is held at 0.
  filter->setColumnWidth(1, std::max(0, filter->width() - 175));
}

void TickAllFilterItems(QTreeWidget* filter, bool on) {
  for (int i = 0; i < filter->topLevelItemCount(); ++i) {
    filter->topLevelItem(i)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  }
}

}  // namespace integrations_ui
