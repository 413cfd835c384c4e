// Column sorting of the station's report-style lists (the RTU list, the IP
// server status, intercom and remote stations windows): a click on a column
// header sorts by it, a second click on the same column reverses the order.
// Each row carries an RTU number as its item data (Qt::UserRole of column 0).
// One sort state is shared by every list, as the header clicks of all lists
// count together. UI thread.
#pragma once

#include <QTreeWidget>
#include <cstdint>
#include <unordered_map>

// The request a sort hands its comparison: the list, the signed key
// (column + 1, negative for descending) and the column.
struct ListSortRequest {
  QTreeWidget* list = nullptr;
  int key = 0;
  int column = 0;
  // The rows by their item data, filled by SortListViewByColumn.
  std::unordered_map<uint32_t, QTreeWidgetItem*> rows;
};

// The item data (RTU number) of a row.
uint32_t ListRowData(const QTreeWidgetItem* item);
void SetListRowData(QTreeWidgetItem* item, uint32_t data);

// Sorts the list by the clicked column; the current row stays current.
void SortListViewByColumn(QTreeWidget* list, int column);
// Order of the rows of item data a and b under the request: negative when a
// comes first. Column 0 orders by the RTUs' map state class (higher first
// ascending), the others by their texts, case ignored.
int CompareListViewRows(uint32_t a, uint32_t b, const ListSortRequest& request);
// Forgets the last sorted column (as at program start).
void ResetListSortState();
