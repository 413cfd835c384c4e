/*
 * Paints a push button through DrawIconButton in place of Qt's own drawing, with the control
 * number as its object name.
 */
#include "station/shell/ui/icon_button.h"

#include <QPainter>
#include <string>

#include "station/core/ui/owner_drawn.h"

IconButton::IconButton(int id, int iconId, const QString& text, QWidget* parent)
    : QPushButton(text, parent), icon_(iconId) {
  setObjectName(QString::number(id));
  setMinimumHeight(40);
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The text is copied by its length, without relying on a terminator.
  const std::u16string text(reinterpret_cast<const char16_t*>(this->text().utf16()),
                            static_cast<size_t>(this->text().size()));
  DrawIconButton(MakeButtonDrawRecord(this, &p), icon_, text, RGB(0, 0, 0));
}
