/*
 * Shows the function codes as rows of a tree and lets a double click edit one through the
 * code-name dialog. Fill() loads the rows from the settings, Rows() rebuilds them from the items,
 * and Store() hands those to StoreCodeNameRows. The items are the only copy of the data between
 * load and save, with the full name and the edited mark kept as item data beside the visible
 * columns.
 */
#include "station/activation/ui/code_name_list.h"

#include <QHeaderView>
#include <QResizeEvent>

#include "station/activation/ui/code_name_dialog.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/core/ui_strings.h"

using activation_ui::FromU16;
using activation_ui::ToU16;

namespace {

constexpr int kNumberWidth = 50;
constexpr int kNameWidth = 150;
constexpr int kDurationWidth = 55;
// Width left free beside the columns. In a list 400 wide, resizeEvent gives column 3 what remains:
// 400 - 50 - 150 - 55 - 22 = 123.
constexpr int kScrollAllowance = 22;
// Item data of column 0: the whole text after the number, and whether
// "Enter Code Name" took the row.
constexpr int kFullNameRole = Qt::UserRole;
constexpr int kEditedRole = Qt::UserRole + 1;

}  // namespace

CodeNameList::CodeNameList(QWidget* parent) : QTreeWidget(parent) {
  setObjectName("1848");
  setRootIsDecorated(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  ui_text::BindHeader(this, {644, 85, 116, 1065});
  header()->setStretchLastSection(false);
  setColumnWidth(0, kNumberWidth);
  setColumnWidth(1, kNameWidth);
  setColumnWidth(2, kDurationWidth);
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) { EditRow(item); });
}

void CodeNameList::Fill(const BaseRecord& settings) {
  clear();
  for (uint32_t code = 1; code <= kFunctionCodes; ++code) {
    const CodeNameRow row = CodeNameRowFor(settings, code);
    auto* item = new QTreeWidgetItem(
        QStringList{FromU16(row.number), FromU16(row.name), FromU16(row.duration), FromU16(row.interval)});
    item->setData(0, kFullNameRole, FromU16(row.fullName));
    item->setData(0, kEditedRole, false);
    addTopLevelItem(item);
  }
}

std::vector<CodeNameRow> CodeNameList::Rows() const {
  std::vector<CodeNameRow> rows;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = topLevelItem(i);
    // The order of the values must match the fields of CodeNameRow: number, name, duration,
    // interval, full name, edited. The full name is cut to 255 characters, the limit of the
    // dialog's name edit.
    rows.push_back({ToU16(item->text(0)), ToU16(item->text(1)), ToU16(item->text(2)), ToU16(item->text(3)),
                    ToU16(item->data(0, kFullNameRole).toString().left(255)), item->data(0, kEditedRole).toBool()});
  }
  return rows;
}

void CodeNameList::SetRow(int index, const CodeNameRow& row) {
  QTreeWidgetItem* item = topLevelItem(index);
  if (item == nullptr) return;
  item->setText(1, FromU16(CodeNameColumn(row.name)));
  item->setText(2, FromU16(row.duration));
  item->setText(3, FromU16(row.interval));
  item->setData(0, kFullNameRole, FromU16(row.name));
  // Set even if the dialog returned the same texts; Rows() passes the mark on to
  // StoreCodeNameRows.
  item->setData(0, kEditedRole, true);
}

bool CodeNameList::Store(BaseRecord& settings, std::array<uint8_t, kFunctionCodes>& changed) const {
  return StoreCodeNameRows(settings, Rows(), changed);
}

void CodeNameList::resizeEvent(QResizeEvent* event) {
  QTreeWidget::resizeEvent(event);
  // A list narrower than the fixed part would give a negative width, so it stops at 0.
  setColumnWidth(3, std::max(0, event->size().width() - kNumberWidth - kNameWidth - kDurationWidth - kScrollAllowance));
}

void CodeNameList::EditRow(QTreeWidgetItem* item) {
  const int index = indexOfTopLevelItem(item);
  // indexOfTopLevelItem gives -1 for an item that is not in the list, which must not become an
  // index into Rows().
  if (index < 0) return;
  CodeNameRow row = Rows()[static_cast<size_t>(index)];
  row.name = row.fullName;  // the dialog shows the whole text, tail after a '-' included
  if (RunCodeNameDialog(this, row)) SetRow(index, row);
}
