// The owner-drawn controls of the library's dialogs: a push button with a
// picture and a caption, and a list box with a small icon before each entry;
// and the library's pictures, drawn in code.
#pragma once

#include <QColor>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <string>
#include <vector>

namespace massnotify::ui {

// The library's 8-bit texts (code page 1255) in and out of Qt.
QString QText(const std::string& text);
std::string CpText(const QString& text);
// Names a control by its identifier and places it (pixels).
template <class W>
W* Place(W* widget, int id, QRect where) {
  widget->setObjectName(QString::number(id));
  widget->setGeometry(where);
  return widget;
}

// Pictures by resource id: 136 (three 16 x 16 list icons side by side on
// white: user on line, other user, group), 138 / 140 (groups, pushed /
// released), 141 / 142 (users, pushed / released), 143 (all), 144 (find) on
// pure red, and the priority pictures 11004 (high), 11005 (medium), 11006
// (low). A null pixmap for an unknown id.
QPixmap LibraryPicture(int id, int width, int height);
// The three icons of picture 136 with white made transparent.
std::vector<QPixmap> ListIcons();

class CGraphicTextButton : public QPushButton {
 public:
  // What one drawing request asks.
  enum Action { kDrawEntire = 1, kSelect = 2, kFocus = 4 };
  enum State { kSelected = 1, kDisabled = 4, kHasFocus = 16 };
  struct Point {
    int x = 0;
    int y = 0;
  };

  explicit CGraphicTextButton(const QString& text, QWidget* parent = nullptr);

  bool SetIcon(int id, int width, int height);
  bool SetBitmap(int id, int width, int height, QColor transparent);
  bool SetBitmap(int id, int width, int height);
  void SetMarker(QColor colour);
  int SetFlat(int flat);
  int SetMargin(int margin);
  int SetSpacing(int spacing);
  Point SetPicturePosition(int x, int y);
  Point SetCaptionPosition(int x, int y);

  // One drawing request over the rectangle (state and action as above).
  void Draw(QPainter& painter, const QRect& rect, int state, int action);
  // Where the last drawing put the picture, the caption and the focus
  // rectangle (empty when none was drawn).
  QRect LastPictureRect() const { return lastPicture_; }
  QRect LastCaptionRect() const { return lastCaption_; }
  QRect LastFocusRect() const { return lastFocus_; }
  bool LastUsedDisabledBitmap() const { return lastDisabledBitmap_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Redraw();

  int autoLayout_ = 1;
  Point picturePosition_;
  Point captionPosition_;
  int margin_ = 4;
  int spacing_ = 8;
  QPixmap icon_;
  QPixmap normal_;
  QPixmap disabled_;
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  int marker_ = 0;
  QColor markerColour_;
  int flat_ = 0;
  int lastAction_ = 0;
  int lastState_ = 0;
  QRect lastPicture_, lastCaption_, lastFocus_;
  bool lastDisabledBitmap_ = false;
};

class CIconListBox : public QListWidget {
 public:
  explicit CIconListBox(QWidget* parent = nullptr);
  void SetImageList(const std::vector<QPixmap>* images);
  const std::vector<QPixmap>* ImageList() const { return images_; }
  int AddItem(const QString& text, int icon = -1);
  int InsertItem(int index, const QString& text, int icon = -1);
  void SetItemIcon(int index, int icon);
  int ItemIcon(int index) const;
  // The row of the exact text, or -1.
  int FindExact(const QString& text) const;
  static constexpr int kItemHeight = 16;
  // Where an entry's text starts within its item rectangle.
  QPoint TextOffset() const { return QPoint(images_ ? 16 : 0, 2); }

 private:
  const std::vector<QPixmap>* images_ = nullptr;
};

}  // namespace massnotify::ui
