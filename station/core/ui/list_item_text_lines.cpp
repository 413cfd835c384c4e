/*
 * Turns Qt's paint request for a row into an OwnerDrawRecord and hands it to DrawListItemText,
 * which does the drawing.
 */
#include "station/core/ui/list_item_text_lines.h"

#include <QListWidget>

#include "station/core/ui/owner_drawn.h"

ListItemTextLines::ListItemTextLines(QListWidget* list) : QStyledItemDelegate(list), list_(list) {}

void ListItemTextLines::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  OwnerDrawRecord r;
  r.controlKind = ODT_LISTBOX;
  // The list's object name serves as its control id; a name that is not a number gives 0.
  r.controlId = static_cast<uint32_t>(list_->objectName().toUInt());
  r.itemId = index.row();
  r.itemState = (option.state & QStyle::State_Selected) ? ODS_SELECTED : 0;
  r.control = list_;
  r.painter = painter;
  r.itemRect = option.rect;
  r.itemData = static_cast<uintptr_t>(index.data(kListItemDataRole).toUInt());
  DrawListItemText(list_, r);
}
