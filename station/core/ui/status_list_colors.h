// The colours of the station's status lists. Each row carries a colour word
// as its item data: one 4-bit colour code per column 0 .. 7 (column k in bits
// 4k .. 4k+3); columns 8 and up, and codes 0 and 6 .. 15, draw black. The
// background of every cell is white. The status windows, their detail
// dialogs, System Setup and the System Alarm window colour their lists so.
#pragma once

#include <QStyledItemDelegate>

#include <cstdint>

class QAbstractItemView;

// Text and background of one cell as 0x00RRGGBB.
struct StatusCellColours {
  uint32_t text = 0x000000;
  uint32_t background = 0xFFFFFF;
};
// The colours of the cell in column of a row whose item data is itemData.
StatusCellColours DrawStatusListColors(uint32_t itemData, int column);

// Where a row keeps its item data: in column 0 under this role.
inline constexpr int kStatusItemDataRole = Qt::UserRole + 40;

// Draws each cell of a list in the colours of its row's item data.
class StatusListDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// Gives view a StatusListDelegate (owned by the view).
void InstallStatusListColors(QAbstractItemView* view);
