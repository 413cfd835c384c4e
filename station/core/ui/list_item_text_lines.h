// A list whose lines the station's owner-drawn list routine draws
// (DrawListItemText, owner_drawn.h): each line in the colour its item data
// holds (Qt::UserRole, a COLORREF), a selected line in the highlight colours.
#pragma once

#include <QStyledItemDelegate>

class QListWidget;

inline constexpr int kListItemDataRole = Qt::UserRole;

class ListItemTextLines : public QStyledItemDelegate {
 public:
  explicit ListItemTextLines(QListWidget* list);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QListWidget* list_;
};
