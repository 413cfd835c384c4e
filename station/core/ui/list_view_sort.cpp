/*
 * Sorts a tree list by taking out its top-level rows, ordering them and putting them back.
 * SortListViewByColumn gets the signed key from g_sort, fills a ListSortRequest and sorts with
 * CompareListViewRows, which finds the row texts through the request's map.
 */
#include "station/core/ui/list_view_sort.h"

#include <algorithm>
#include <vector>

#include "station/core/list_sort.h"
#include "station/core/ui/qt_text.h"

namespace {

ListSortState g_sort;

std::u16string ColumnText(const ListSortRequest& request, uint32_t data) {
  const auto it = request.rows.find(data);
  // Item data without a row in the map compares as an empty text.
  if (it == request.rows.end()) return {};
  return activation_ui::ToU16(it->second->text(request.column).left(256));
}

}  // namespace

uint32_t ListRowData(const QTreeWidgetItem* item) { return item->data(0, Qt::UserRole).toUInt(); }
void SetListRowData(QTreeWidgetItem* item, uint32_t data) { item->setData(0, Qt::UserRole, data); }

int CompareListViewRows(uint32_t a, uint32_t b, const ListSortRequest& request) {
  const int result = CompareListRowValues(request.column, a, ColumnText(request, a), b, ColumnText(request, b));
  return request.key < 0 ? -result : result;
}

void SortListViewByColumn(QTreeWidget* list, int column) {
  if (list == nullptr || column < 0 || column >= list->columnCount()) return;
  ListSortRequest request;
  request.list = list;
  request.column = column;
  request.key = NextListSortKey(g_sort, column);
  QTreeWidgetItem* current = list->currentItem();
  const QList<QTreeWidgetItem*> selected = list->selectedItems();
  std::vector<QTreeWidgetItem*> items;
  items.reserve(static_cast<size_t>(list->topLevelItemCount()));
  while (list->topLevelItemCount() > 0) items.push_back(list->takeTopLevelItem(list->topLevelItemCount() - 1));
  // The rows were taken from the end; turning them round restores the shown order, which the
  // stable sort then keeps among equal rows.
  std::reverse(items.begin(), items.end());
  for (QTreeWidgetItem* item : items) request.rows.emplace(ListRowData(item), item);
  std::stable_sort(items.begin(), items.end(), [&](QTreeWidgetItem* x, QTreeWidgetItem* y) {
    return CompareListViewRows(ListRowData(x), ListRowData(y), request) < 0;
  });
  QList<QTreeWidgetItem*> ordered;
  ordered.reserve(static_cast<qsizetype>(items.size()));
  for (QTreeWidgetItem* item : items) ordered.append(item);
  list->addTopLevelItems(ordered);
  // Taking the rows out loses the current row and the selection, so both are set again. NoUpdate
  // keeps the first step from selecting anything.
  if (current != nullptr) list->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
  for (QTreeWidgetItem* item : selected) item->setSelected(true);
}

void ResetListSortState() { g_sort = ListSortState{}; }
