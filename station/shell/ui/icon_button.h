// A push button drawn with a 32 x 32 icon at the left of its own text
// (DrawIconButton, black text). A skin loaded into it later paints through
// its own filter instead. UI thread.
#pragma once

#include <QPushButton>
#include <QString>

class IconButton final : public QPushButton {
 public:
  IconButton(int id, int iconId, const QString& text, QWidget* parent);
  int IconId() const { return icon_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int icon_;
};
