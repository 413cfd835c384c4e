/*
 * Turns a row's packed status value into the colours of its cells. The delegate reads the value
 * from column 0 of the row, and DrawStatusListColors picks out the four bits that belong to the
 * cell's column.
 */
#include "station/core/ui/status_list_colors.h"

#include <QAbstractItemView>
#include <QColor>
#include <QPalette>

#include <array>

namespace {

// The text colours of the codes 0 .. 5 (black, green, red, blue, yellow, orange).
constexpr std::array<uint32_t, 6> kCodeColours = {0x000000, 0x49C806, 0xB22222, 0x4169E1, 0xD2D200, 0xFF8C00};

QColor Rgb(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace

StatusCellColours DrawStatusListColors(uint32_t itemData, int column) {
  StatusCellColours colours;
  // Eight columns of four bits fill the 32-bit value; a larger shift would be undefined.
  if (column < 0 || column >= 8) return colours;
  const uint32_t code = (itemData >> (4 * column)) & 0xF;
  // With 0x210, column 1 gives code 1, green; codes 6 to 15 keep the default text colour.
  if (code < kCodeColours.size()) colours.text = kCodeColours[code];
  return colours;
}

void StatusListDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const QModelIndex first = index.sibling(index.row(), 0);
  const uint32_t itemData = first.data(kStatusItemDataRole).toUInt();
  const StatusCellColours colours = DrawStatusListColors(itemData, index.column());
  const QColor text = Rgb(colours.text);
  option->palette.setColor(QPalette::Text, text);
  // Keeps the status colour readable on selected rows too.
  option->palette.setColor(QPalette::HighlightedText, text);
  option->backgroundBrush = Rgb(colours.background);
}

void InstallStatusListColors(QAbstractItemView* view) {
  if (view == nullptr) return;
  view->setItemDelegate(new StatusListDelegate(view));
}
