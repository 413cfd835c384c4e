/*
 * Draws the library's pictures in code and provides the two controls that show them, a push button
 * with picture and caption and a sorted list with an icon per row. Pictures are chosen by number
 * through LibraryPicture, and an unknown number gives a null pixmap, which the button's setters
 * turn into false. The setters only store values and ask for a repaint; Draw works out the whole
 * layout anew from the stored values each time. List rows keep an icon index, not a picture, and
 * the delegate looks it up in the shared image list as it paints. Two helpers convert text between
 * the library's code page and Qt.
 */
#include "libs/massnotify/ui/controls.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <algorithm>

#include "libs/massnotify/core/field_coding.h"

namespace massnotify::ui {

// The length is passed on, so the text need not end in a zero. CpText is the way back.
QString QText(const std::string& text) {
  const std::u16string u = Cp1255ToU16(text);
  return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

// The view points into the QString's own UTF-16 buffer without copying it, so it is good only for
// the length of this call.
std::string CpText(const QString& text) {
  return U16ToCp1255(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                         static_cast<size_t>(text.size())));
}

namespace {

// The background of the button pictures. A caller that hands this very colour to SetBitmap as the
// transparent one gets the background replaced.
constexpr QRgb kPureRed = qRgb(255, 0, 0);

// A person: head and shoulders.
void DrawPerson(QPainter& p, const QRect& r, QColor colour) {
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  // All parts are sixteenths of the cell, in whole numbers. In a 16 by 16 cell the head is 6 by 6
  // at (5, 1) and the body 10 by 7 at (3, 8).
  const int w = r.width();
  const int h = r.height();
  p.drawEllipse(QRect(r.x() + w * 5 / 16, r.y() + h / 16, w * 6 / 16, h * 6 / 16));
  p.drawRoundedRect(QRect(r.x() + w * 3 / 16, r.y() + h * 8 / 16, w * 10 / 16, h * 7 / 16), 2, 2);
}

// The two darker figures are drawn first, so that the front one covers them. For a cell 16 wide
// each figure is 10 wide, starting at 0, 6 and 4. QRect::right() is the last column inside, hence
// the + 1.
void DrawGroup(QPainter& p, const QRect& r, QColor colour) {
  const int w = r.width() / 2 + 2;
  DrawPerson(p, QRect(r.x(), r.y() + 2, w, r.height() - 2), colour.darker(130));
  DrawPerson(p, QRect(r.right() - w + 1, r.y() + 2, w, r.height() - 2), colour.darker(130));
  DrawPerson(p, QRect(r.x() + r.width() / 4, r.y(), w, r.height()), colour);
}

}  // namespace

// Width and height are those of one cell. Picture 136 is a strip of three, so its pixmap is three
// times as wide: 48 by 16 for 16 by 16 cells.
QPixmap LibraryPicture(int id, int width, int height) {
  const bool strip = id == 136;
  // A new QPixmap has undefined content, so each case fills it before it draws.
  QPixmap pixmap(strip ? width * 3 : width, height);
  const QRect r(0, 0, width, height);
  switch (id) {
    case 136: {
      // ListIcons turns exactly this white into transparency, so the background here and the
      // colour tested there must stay the same.
      pixmap.fill(Qt::white);
      QPainter p(&pixmap);
      p.setRenderHint(QPainter::Antialiasing);
      // The order of the cells fixes the icon indexes of the list: 0 a green person, 1 a grey
      // person, 2 a group.
      DrawPerson(p, r, QColor(0, 160, 0));
      DrawPerson(p, r.translated(width, 0), QColor(128, 128, 128));
      DrawGroup(p, r.translated(2 * width, 0), QColor(0, 64, 192));
      return pixmap;
    }
    case 138:
    case 140:
    case 141:
    case 142:
    case 143:
    case 144: {
      pixmap.fill(QColor(kPureRed));
      QPainter p(&pixmap);
      p.setRenderHint(QPainter::Antialiasing);
      // 138 and 141 are the blue forms of the group and the person; 140 and 142 are the same
      // drawings in grey.
      const bool pushed = id == 138 || id == 141;
      const QColor colour = pushed ? QColor(0, 64, 192) : QColor(64, 64, 64);
      if (id == 138 || id == 140) DrawGroup(p, r.adjusted(1, 1, -1, -1), colour);
      if (id == 141 || id == 142) DrawPerson(p, r.adjusted(1, 1, -1, -1), colour);
      if (id == 143) {  // all: a list of lines
        p.setPen(QPen(Qt::black, 2));
        for (int y = height / 4; y < height; y += height / 4) p.drawLine(2, y, width - 3, y);
      }
      if (id == 144) {  // find: a magnifying glass
        p.setPen(QPen(Qt::black, 2));
        p.setBrush(Qt::white);
        // At 16 by 16 the lens is 9 by 9 at (1, 1), and the handle runs from (9, 9) to (14, 14).
        p.drawEllipse(QRect(1, 1, width * 9 / 16, height * 9 / 16));
        p.drawLine(width * 9 / 16, height * 9 / 16, width - 2, height - 2);
      }
      return pixmap;
    }
    case 11004:
    case 11005:
    case 11006: {
      // These three are plain squares of red, yellow and green.
      const QColor colour = id == 11004 ? QColor(220, 0, 0) : id == 11005 ? QColor(240, 200, 0) : QColor(0, 170, 0);
      pixmap.fill(colour);
      return pixmap;
    }
    default:
      return QPixmap();
  }
}

std::vector<QPixmap> ListIcons() {
  // ARGB32 gives every pixel an alpha value, without which the white could not be made
  // transparent.
  QImage strip = LibraryPicture(136, 16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < strip.height(); ++y) {
    for (int x = 0; x < strip.width(); ++x) {
      // Only exact white matches. Edge pixels that smoothing has mixed with white keep their light
      // colour.
      if (strip.pixel(x, y) == qRgb(255, 255, 255)) strip.setPixel(x, y, qRgba(0, 0, 0, 0));
    }
  }
  std::vector<QPixmap> icons;
  for (int i = 0; i < 3; ++i) icons.push_back(QPixmap::fromImage(strip.copy(i * 16, 0, 16, 16)));
  return icons;
}

// ---- CGraphicTextButton ----------------------------------------------------

CGraphicTextButton::CGraphicTextButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

// update() only schedules a paint, so several setters called in a row cost a single redraw.
void CGraphicTextButton::Redraw() { update(); }

// A button shows either an icon or a bitmap, so setting one clears the other. With an unknown id
// the old picture and its size stay untouched.
bool CGraphicTextButton::SetIcon(int id, int width, int height) {
  QPixmap picture = LibraryPicture(id, width, height);
  if (picture.isNull()) return false;
  icon_ = picture;
  normal_ = disabled_ = QPixmap();
  pictureWidth_ = width;
  pictureHeight_ = height;
  Redraw();
  return true;
}

namespace {
QPixmap Replaced(const QPixmap& source, QColor from, QColor to) {
  // RGB32 pixels read back with full alpha, as QColor::rgb() also gives, so the comparison below
  // can match.
  QImage image = source.toImage().convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) == from.rgb()) image.setPixel(x, y, to.rgb());
    }
  }
  return QPixmap::fromImage(image);
}
}  // namespace

bool CGraphicTextButton::SetBitmap(int id, int width, int height, QColor transparent) {
  const QPixmap picture = LibraryPicture(id, width, height);
  if (picture.isNull()) return false;
  // The button colour is read once, here. If the palette changes later, SetBitmap must be called
  // again for the background to follow.
  normal_ = Replaced(picture, transparent, palette().color(QPalette::Button));
  // The disabled form differs only in its background, which is white. Draw does the dimming.
  disabled_ = Replaced(picture, transparent, Qt::white);
  icon_ = QPixmap();
  pictureWidth_ = width;
  pictureHeight_ = height;
  Redraw();
  return true;
}

// Without a transparent colour, both states share the unchanged picture.
bool CGraphicTextButton::SetBitmap(int id, int width, int height) {
  const QPixmap picture = LibraryPicture(id, width, height);
  if (picture.isNull()) return false;
  normal_ = disabled_ = picture;
  icon_ = QPixmap();
  pictureWidth_ = width;
  pictureHeight_ = height;
  Redraw();
  return true;
}

void CGraphicTextButton::SetMarker(QColor colour) {
  marker_ = 1;
  markerColour_ = colour;
  Redraw();
}

int CGraphicTextButton::SetFlat(int flat) {
  const int previous = flat_;
  flat_ = flat;
  Redraw();
  return previous;
}

// Margin and spacing have a meaning only in the automatic layout, so setting either switches back
// to it. Positions set earlier stay stored but are not used.
int CGraphicTextButton::SetMargin(int margin) {
  const int previous = margin_;
  margin_ = margin;
  autoLayout_ = 1;
  Redraw();
  return previous;
}

int CGraphicTextButton::SetSpacing(int spacing) {
  const int previous = spacing_;
  spacing_ = spacing;
  autoLayout_ = 1;
  Redraw();
  return previous;
}

// A coordinate of -1 centres the picture on that axis. autoLayout_ is shared with the caption, so
// after this call the caption too is placed by its own stored position.
CGraphicTextButton::Point CGraphicTextButton::SetPicturePosition(int x, int y) {
  const Point previous = picturePosition_;
  picturePosition_ = {x, y};
  autoLayout_ = 0;
  Redraw();
  return previous;
}

CGraphicTextButton::Point CGraphicTextButton::SetCaptionPosition(int x, int y) {
  const Point previous = captionPosition_;
  captionPosition_ = {x, y};
  autoLayout_ = 0;
  Redraw();
  return previous;
}

// Paints from back to front: frame, bevel, marker, picture, caption, focus. With kFocus only the
// last step runs. The last rectangles are cleared first, so an empty one means that part was not
// drawn in this call.
void CGraphicTextButton::Draw(QPainter& painter, const QRect& rect, int state, int action) {
  const bool pushed = (state & kSelected) != 0;
  const bool disabledState = (state & kDisabled) != 0;
  // Moves marker, picture and caption one pixel right and down while the button is pressed.
  const int push = pushed ? 1 : 0;
  lastPicture_ = lastCaption_ = lastFocus_ = QRect();
  lastDisabledBitmap_ = false;
  if (action != kFocus) {
    QRect frame = rect;
    if (flat_ != 0) {
      painter.setPen(Qt::black);
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(rect.adjusted(0, 0, -1, -1));
      // The bevel is drawn one pixel further in, so that it does not cover the black frame.
      frame = rect.adjusted(1, 1, -1, -1);
    }
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = frame;
    // Replaces the state that initFrom took from the widget, so the look depends on the state
    // argument alone.
    option.state = QStyle::State_Raised;
    if (pushed) option.state = QStyle::State_Sunken;
    if (!disabledState) option.state |= QStyle::State_Enabled;
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    if (marker_ != 0) {
      painter.setPen(QPen(markerColour_, 1));
      // Draws a small triangle in the top left corner: lines of 7, 6 and so on down to 1 pixel.
      // The eighth pass has length 0 and draws nothing.
      for (int i = 0; i < 8; ++i) {
        const int x = rect.left() + 1 + push;
        const int y = rect.top() + 1 + push + i;
        const int length = 7 - i;
        if (length > 0) painter.drawLine(x, y, x + length - 1, y);
      }
    }
    const QSize client = rect.size();
    const bool hasPicture = !icon_.isNull() || !normal_.isNull();
    const QString caption = text();
    if (hasPicture) {
      int x = 0;
      int y = 0;
      if (autoLayout_ != 0) {
        // Without a caption the picture is centred: 16 wide in a client of 100 gives x = 42. With
        // one it stands at the margin.
        x = caption.isEmpty() ? (client.width() - pictureWidth_) / 2 : rect.left() + margin_;
        y = (client.height() - pictureHeight_) / 2;
      } else {
        x = picturePosition_.x == -1 ? (client.width() - pictureWidth_) / 2 : picturePosition_.x;
        y = picturePosition_.y == -1 ? (client.height() - pictureHeight_) / 2 : picturePosition_.y;
      }
      const QRect target(x + push, y + push, pictureWidth_, pictureHeight_);
      // An icon has no disabled form of its own and is only dimmed, while a bitmap is both
      // exchanged and dimmed.
      const QPixmap& picture = !icon_.isNull() ? icon_ : (disabledState ? disabled_ : normal_);
      lastDisabledBitmap_ = icon_.isNull() && disabledState;
      if (disabledState) painter.setOpacity(0.5);
      painter.drawPixmap(target, picture);
      // Full opacity has to be restored, or the caption would be dimmed as well.
      painter.setOpacity(1.0);
      lastPicture_ = target;
    }
    if (!caption.isEmpty()) {
      // Measured with the same mnemonic flag as it is drawn with, so an ampersand that marks a
      // shortcut adds no width.
      const QSize extent = fontMetrics().size(Qt::TextShowMnemonic, caption);
      int x = 0;
      int y = 0;
      bool yCentred = false;
      if (autoLayout_ != 0 && hasPicture) {
        // Centres the caption in the space right of the picture. With a client of 100, picture 16,
        // spacing 4, margin 4 and caption 40, rest is 36 and x is 24 + 18 = 42. When the caption
        // does not fit, rest is 0 and it starts right after the spacing.
        const int rest = std::max(0, client.width() - pictureWidth_ - spacing_ - margin_ - extent.width());
        x = pictureWidth_ + spacing_ + margin_ + rest / 2;
        y = (client.height() - extent.height()) / 2;
        yCentred = true;
      } else if (autoLayout_ != 0) {
        x = (client.width() - extent.width()) / 2;
        y = (client.height() - extent.height()) / 2;
        yCentred = true;
      } else {
        x = captionPosition_.x == -1 ? (client.width() - extent.width()) / 2 : captionPosition_.x;
        yCentred = captionPosition_.y == -1;
        y = yCentred ? (client.height() - extent.height()) / 2 : captionPosition_.y;
      }
      // A centred caption sits one pixel higher; one with a fixed y is left where it was put.
      if (yCentred) y -= 1;
      const QRect target(x + push, y + push, extent.width(), extent.height());
      painter.setPen(palette().color(disabledState ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText));
      painter.drawText(target, Qt::TextShowMnemonic | Qt::AlignLeft | Qt::AlignTop, caption);
      lastCaption_ = target;
    }
  }
  const bool focusNow = (state & kHasFocus) != 0;
  const bool focusChanged = focusNow != ((lastState_ & kHasFocus) != 0);
  if (!disabledState && (focusChanged || (action != kFocus && focusNow))) {
    const int smaller = std::min(rect.width(), rect.height());
    // The inset is 3 pixels, but a quarter of the shorter side on small buttons: 2 for a side of
    // 8.
    const int inset = smaller < 16 ? smaller / 4 : 3;
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect.adjusted(inset, inset, -inset, -inset);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    lastFocus_ = option.rect;
  }
  lastAction_ = action;
  // Stored last, because the focus test above needs the state of the previous call.
  lastState_ = state;
}

void CGraphicTextButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  int state = 0;
  // A checked button looks pressed for as long as it stays checked.
  if (isDown() || isChecked()) state |= kSelected;
  if (!isEnabled()) state |= kDisabled;
  if (hasFocus()) state |= kHasFocus;
  Draw(painter, rect(), state, kDrawEntire);
}

// ---- CIconListBox ----------------------------------------------------------

namespace {

// Keeps a pointer to the list and asks it for images and text offset at each paint, so a change
// there shows on the next repaint. The list is also its parent and deletes it.
class IconItemDelegate : public QStyledItemDelegate {
 public:
  explicit IconItemDelegate(CIconListBox* list) : QStyledItemDelegate(list), list_(list) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(option.rect.width(), CIconListBox::kItemHeight);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const bool enabled = (option.state & QStyle::State_Enabled) != 0;
    const QPalette& pal = option.palette;
    painter->save();
    painter->fillRect(option.rect, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    painter->setPen(selected ? pal.color(QPalette::HighlightedText)
                             : (enabled ? pal.color(QPalette::Text) : pal.color(QPalette::Disabled, QPalette::Text)));
    const std::vector<QPixmap>* images = list_->ImageList();
    // A row without a stored index reads as 0 and so gets the first picture.
    const int icon = index.data(Qt::UserRole).toInt();
    // An index outside the image list, such as -1, leaves the row without a picture; its text is
    // still drawn at the same offset.
    if (images != nullptr && icon >= 0 && icon < static_cast<int>(images->size())) {
      painter->drawPixmap(option.rect.topLeft(), (*images)[static_cast<size_t>(icon)]);
    }
    const QPoint offset = list_->TextOffset();
    const QRect text = option.rect.adjusted(offset.x(), offset.y(), 0, 0);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs,
                      index.data(Qt::DisplayRole).toString());
    if ((option.state & QStyle::State_HasFocus) != 0) {
      QStyleOptionFocusRect focus;
      focus.rect = option.rect;
      focus.palette = pal;
      QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter);
    }
    painter->restore();
  }

 private:
  CIconListBox* list_;
};

}  // namespace

CIconListBox::CIconListBox(QWidget* parent) : QListWidget(parent) {
  // setItemDelegate takes no ownership; the parent given in the constructor does.
  setItemDelegate(new IconItemDelegate(this));
  // Holds because the delegate's sizeHint gives every row the same height.
  setUniformItemSizes(true);
  setSortingEnabled(true);
  setSelectionMode(QAbstractItemView::MultiSelection);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

// Only the pointer is kept, so the caller's vector must outlive its use by the list. A null
// pointer means no icons.
void CIconListBox::SetImageList(const std::vector<QPixmap>* images) {
  images_ = images;
  viewport()->update();
}

// Sorting decides the place, so the returned row is where the item really went. Adding bob and
// then ann returns 0 both times and moves bob to row 1, so rows kept from earlier calls can go out
// of date.
int CIconListBox::AddItem(const QString& text, int icon) {
  auto* item = new QListWidgetItem(text);
  item->setData(Qt::UserRole, icon);
  addItem(item);
  return row(item);
}

// While sorting is on, Qt places the item by its text and not by index, so use the returned row.
int CIconListBox::InsertItem(int index, const QString& text, int icon) {
  auto* item = new QListWidgetItem(text);
  item->setData(Qt::UserRole, icon);
  insertItem(index, item);
  return row(item);
}

void CIconListBox::SetItemIcon(int index, int icon) {
  if (QListWidgetItem* it = item(index)) it->setData(Qt::UserRole, icon);
  // Paints at once, unlike the update() in SetImageList, which waits for the event loop.
  viewport()->repaint();
}

// A row that does not exist gives -1.
int CIconListBox::ItemIcon(int index) const {
  const QListWidgetItem* it = item(index);
  return it ? it->data(Qt::UserRole).toInt() : -1;
}

// Compares the whole text, case included, and returns the first match if a name occurs twice, or
// -1 if there is none.
int CIconListBox::FindExact(const QString& text) const {
  for (int i = 0; i < count(); ++i) {
    if (item(i)->text() == text) return i;
  }
  return -1;
}

}  // namespace massnotify::ui
