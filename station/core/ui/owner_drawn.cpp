/*
 * Draws buttons, labels and list and combo items in the manner of Windows owner drawing, but with
 * a QPainter. An OwnerDrawRecord carries the painter, the rectangle, the control and the flags
 * that say what to draw (ODA_) and in which state (ODS_); MakeButtonDrawRecord builds one from a
 * Qt button. The drawing routines save the painter before they change it and restore it at the
 * end, so every early return after a save needs its own restore. PaintIconButton also depends on
 * g_iconButton, which keeps positions and the last state between calls. SubclassButtons stands
 * apart: it installs a key filter for the whole application.
 */
#include "station/core/ui/owner_drawn.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "station/core/ui/station_icons.h"

namespace {

constexpr int kMaxCaption = 511;

// A COLORREF has red in its lowest byte, the reverse of Qt's RGB order: 0x00FF8000 is red 0, green
// 128, blue 255.
QColor FromColorRef(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
COLORREF ToColorRef(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

QPalette SystemPalette() { return QApplication::palette(); }
QColor ButtonShadow() { return SystemPalette().color(QPalette::Active, QPalette::Dark); }
QColor GreyText() { return SystemPalette().color(QPalette::Disabled, QPalette::Text); }

QWidget* StyleWidget(const OwnerDrawRecord& record) { return record.control; }
// A record without a control is drawn in the application's style.
QStyle* StyleOf(const OwnerDrawRecord& record) {
  return record.control != nullptr ? record.control->style() : QApplication::style();
}

// The platform's push-button face and frame, pushed in when pressed.
void DrawSystemButton(const OwnerDrawRecord& record, bool pressed) {
  QStyleOptionButton option;
  option.rect = record.itemRect;
  option.palette = record.control != nullptr ? record.control->palette() : SystemPalette();
  // The bevel is always drawn as enabled; DrawColorButton and DrawIconButton fill a disabled
  // button with a flat colour instead of calling this.
  option.state = QStyle::State_Enabled | (pressed ? QStyle::State_Sunken : QStyle::State_Raised);
  StyleOf(record)->drawControl(QStyle::CE_PushButtonBevel, &option, record.painter, StyleWidget(record));
}

void DrawFocusFrame(const OwnerDrawRecord& record, const QRect& rect) {
  QStyleOptionFocusRect option;
  option.rect = rect;
  option.palette = record.control != nullptr ? record.control->palette() : SystemPalette();
  option.state = QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
  StyleOf(record)->drawPrimitive(QStyle::PE_FrameFocusRect, &option, record.painter, StyleWidget(record));
}

// A filled rectangle with the item rectangle's inclusive-exclusive edges.
void Fill(QPainter* painter, const QRect& rect, const QColor& colour) { painter->fillRect(rect, colour); }

QString Caption(const OwnerDrawRecord& record) {
  QString text;
  // A control that is not a button gives its window title, and a record without a control an empty
  // caption.
  if (auto* button = qobject_cast<QAbstractButton*>(record.control)) {
    text = button->text();
  } else if (record.control != nullptr) {
    text = record.control->windowTitle();
  }
  return text.left(kMaxCaption);
}

QString FromU16(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Vertical centre of a rectangle, as the platform computes it.
int VerticalMiddle(const QRect& r) { return r.top() + r.height() / 2; }

// Per-process layout and focus memory of PaintIconButton (UI thread only).
struct IconButtonLayout {
  // -1 means that no position is set and PaintIconButton works one out, so -1 cannot serve as a
  // real coordinate. A position that is set holds for every button PaintIconButton draws from then
  // on, not for one button.
  int iconX = -1, iconY = -1;
  int textX = -1, textY = -1;
  uint32_t lastAction = 0;
  uint32_t lastState = 0;
};
IconButtonLayout g_iconButton;

// Fills a list or combo item's background as the routines of both kinds do.
void FillItemBackground(const OwnerDrawRecord& record) {
  const bool selected = (record.itemState & ODS_SELECTED) != 0;
  const QPalette palette = SystemPalette();
  // A selected item is filled on a whole draw and on a selection change, an unselected one only
  // when the selection changed. Otherwise the background stays as the painter already has it.
  if (selected && (record.itemAction & (ODA_DRAWENTIRE | ODA_SELECT))) {
    Fill(record.painter, record.itemRect, palette.color(QPalette::Active, QPalette::Highlight));
  } else if (!selected && (record.itemAction & ODA_SELECT)) {
    Fill(record.painter, record.itemRect, palette.color(QPalette::Active, QPalette::Base));
  }
}

bool FocusChanged(const OwnerDrawRecord& record) { return (record.itemAction & ODA_FOCUS) != 0; }

QString ListItemText(const OwnerDrawRecord& record) {
  auto* list = qobject_cast<QListWidget*>(record.control);
  // A row outside the list gives no item and so an empty text.
  QListWidgetItem* item = list != nullptr ? list->item(record.itemId) : nullptr;
  return item != nullptr ? item->text() : QString();
}

// A list without items: only the focus frame, when the focus changed. True
// when the record was of an empty list.
bool DrawEmptyList(const OwnerDrawRecord& record) {
  if (record.itemId != -1) return false;
  if (FocusChanged(record)) {
    record.painter->save();
    DrawFocusFrame(record, record.itemRect);
    record.painter->restore();
  }
  return true;
}

// A list item's text colour: highlighted text when selected, grey when
// disabled, else its own.
QColor ListTextColour(const OwnerDrawRecord& record, const QColor& own) {
  // Selection is tested first, so a line that is both selected and disabled gets the highlighted
  // text colour.
  if (record.itemState & ODS_SELECTED) return SystemPalette().color(QPalette::Active, QPalette::HighlightedText);
  if (record.itemState & ODS_DISABLED) return GreyText();
  return own;
}

// Tests the painter as well, so a routine that has passed this check can use it at once. It must
// come before DrawEmptyList, which draws without a test of its own.
bool IsListBox(const OwnerDrawRecord& record) {
  return record.controlKind == ODT_LISTBOX && record.painter != nullptr &&
         qobject_cast<QListWidget*>(record.control) != nullptr;
}

// ---- Buttons that ignore keys ---------------------------------------------

class KeyboardButtonFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Sees the events of every object, since it is installed on the application. Returning true ends
  // an event before its receiver gets it; false lets it go on.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        // Only a button's own keys stop: focus movement and Escape (which the
        // dialog answers) pass. Enter from any other control still reaches
        // the dialog, which presses its default button.
        if (qobject_cast<QAbstractButton*>(watched) == nullptr) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Space or Enter on a focused button gives true and is swallowed, so the button can be
        // pressed by mouse only; Tab, Backtab and Escape give false.
        return key != Qt::Key_Tab && key != Qt::Key_Backtab && key != Qt::Key_Escape;
      }
      // Qt delivers a mnemonic such as Alt and a letter as an event of its own, which the key
      // cases above would not stop.
      case QEvent::Shortcut:  // a mnemonic or shortcut key of a button
        return qobject_cast<QAbstractButton*>(watched) != nullptr;
      default:
        return false;
    }
  }
};

// Becomes null by itself when the application deletes the filter, so SubclassButtons can tell a
// live filter from a past one.
QPointer<KeyboardButtonFilter> g_keyFilter;

}  // namespace

// Takes the button's state at the moment of the call and points to the painter, so the record is
// good only for the paint in progress.
OwnerDrawRecord MakeButtonDrawRecord(QAbstractButton* button, QPainter* painter) {
  OwnerDrawRecord record;
  record.controlKind = ODT_BUTTON;
  record.itemId = 0;
  record.itemAction = ODA_DRAWENTIRE;
  record.control = button;
  record.painter = painter;
  if (button == nullptr) return record;
  record.itemRect = button->rect();
  if (button->isDown()) record.itemState |= ODS_SELECTED;
  if (!button->isEnabled()) record.itemState |= ODS_DISABLED;
  if (button->hasFocus()) record.itemState |= ODS_FOCUS;
  // Only a QPushButton can be a default button; other kinds never get this flag.
  if (auto* push = qobject_cast<QPushButton*>(button); push != nullptr && push->isDefault()) {
    record.itemState |= ODS_DEFAULT;
  }
  return record;
}

void InitColorButtonColors(ColorButtonColors* colors) {
  if (colors == nullptr) return;
  const QPalette palette = SystemPalette();
  colors->textColour = ToColorRef(palette.color(QPalette::Active, QPalette::ButtonText));
  colors->faceColour = ToColorRef(palette.color(QPalette::Active, QPalette::Button));
  colors->disabledColour = ToColorRef(ButtonShadow());
  colors->lightColour = ToColorRef(palette.color(QPalette::Active, QPalette::Midlight));
  colors->highlightColour = ToColorRef(palette.color(QPalette::Active, QPalette::Light));
  colors->shadowColour = ToColorRef(ButtonShadow());
  colors->darkShadowColour = ToColorRef(palette.color(QPalette::Active, QPalette::Shadow));
  // In tenths of a point, the unit CreateScaledFont takes: 100 is a 10 point caption.
  colors->textHeight = 100;
  colors->flags = 0;
}

// Sets three colours and leaves the other members, the text height among them, as they are. A new
// structure therefore goes through InitColorButtonColors first.
void SetColorButtonColors(COLORREF textColour, COLORREF faceColour, ColorButtonColors* colors) {
  if (colors == nullptr) return;
  colors->textColour = textColour;
  colors->faceColour = faceColour;
  colors->disabledColour = ToColorRef(ButtonShadow());
}

void DrawColorButton(const OwnerDrawRecord& record, const ColorButtonColors& colors, int rounding) {
  QPainter* p = record.painter;
  if (p == nullptr) return;
  p->save();
  const QRect item = record.itemRect;
  const QRect text = item.adjusted(2, 1, -2, -1);
  const QRect pressedText = text.translated(1, 1);
  const QRect focus = item.adjusted(4, 4, -4, -4);
  const bool pressed = (record.itemState & ODS_SELECTED) != 0;
  const bool disabled = (record.itemState & ODS_DISABLED) != 0;
  const bool focused = (record.itemState & ODS_FOCUS) != 0;
  const bool isDefault = (record.itemState & ODS_DEFAULT) != 0;
  rounding = std::clamp(rounding, 0, 255);

  // Face colour 0 means no colour of its own, and the platform's button is drawn instead. Black
  // can therefore not be chosen as a face.
  if (colors.faceColour != 0) {
    const QColor face = FromColorRef(disabled ? colors.disabledColour : colors.faceColour);
    if (rounding != 0) {
      // A one pixel pen lies centred on its path, so the half pixel inset keeps the outline inside
      // the item. The corner radius is half the rounding: 20 gives 10.
      p->setRenderHint(QPainter::Antialiasing);
      p->setPen(QPen(Qt::black, 1));
      p->setBrush(face);
      // The ellipse size is the diameter of the corners' curve.
      p->drawRoundedRect(QRectF(item).adjusted(0.5, 0.5, -0.5, -0.5), rounding / 2.0, rounding / 2.0);
      p->setRenderHint(QPainter::Antialiasing, false);
    } else {
      Fill(p, item, face);
      if (!disabled) {
        // A focused or default button has a third frame, which it loses while pressed; the others
        // have two.
        const int frames = (pressed || !(focused || isDefault)) ? 2 : 3;
        p->setPen(QPen(Qt::black, 1));
        p->setBrush(Qt::NoBrush);
        // The outline of drawRect reaches one pixel beyond the rectangle's width and height, hence
        // the extra -1: for a 100 by 30 item the first rectangle is 99 by 29 and its outline
        // covers exactly the item.
        for (int i = 0; i < frames; ++i) p->drawRect(item.adjusted(i, i, -i - 1, -i - 1));
      }
    }
  } else if (!disabled) {
    DrawSystemButton(record, pressed);
  } else {
    Fill(p, item, ButtonShadow());
  }

  const QString caption = Caption(record);
  // The last argument selects the device's logical resolution, so the caption's size does not
  // depend on the millimetres the device reports.
  QFont font = CreateScaledFont(p->device(), "Arial", static_cast<int>(colors.textHeight), 0, kFontBold, 1);
  p->setFont(font);
  const auto drawCaption = [&](const QRect& rect, const QColor& colour) {
    // Only a caption wider than its rectangle is broken at words; a shorter one is kept on a
    // single line.
    const bool wraps = p->fontMetrics().horizontalAdvance(caption) > rect.width();
    p->setPen(colour);
    p->drawText(rect, Qt::AlignCenter | (wraps ? Qt::TextWordWrap : Qt::TextSingleLine), caption);
  };
  if (disabled) {
    // White one pixel down and right, then grey over it, gives the engraved look. The grey must
    // come second or the white would cover it.
    drawCaption(pressedText, Qt::white);
    drawCaption(text, QColor(128, 128, 128));
  } else {
    drawCaption(pressed ? pressedText : text, FromColorRef(colors.textColour));
  }
  // Drawn after face and caption, which would otherwise paint over it.
  if (focused) DrawFocusFrame(record, focus);
  p->restore();
}

void DrawIconButton(const OwnerDrawRecord& record, int iconId, std::u16string_view text, COLORREF textColour) {
  QPainter* p = record.painter;
  if (p == nullptr) return;
  p->save();
  const QRect item = record.itemRect;
  const bool disabled = (record.itemState & ODS_DISABLED) != 0;
  QColor colour;
  if (disabled) {
    Fill(p, item, ButtonShadow());
    // A disabled button ignores textColour and uses the highlight colour on the shadow grey.
    colour = SystemPalette().color(QPalette::Active, QPalette::Highlight);
  } else {
    DrawSystemButton(record, (record.itemState & ODS_SELECTED) != 0);
    colour = FromColorRef(textColour);
  }
  const int middle = VerticalMiddle(item);
  const QPixmap icon = StationIconPixmap(iconId, 32);
  // 16 is half the icon's 32 pixels. The icon ends 34 pixels from the left edge and the text
  // starts at 40, with or without an icon.
  if (!icon.isNull()) p->drawPixmap(item.left() + 2, middle - 16, icon);
  const QRect textRect(QPoint(item.left() + 40, middle - 13), item.bottomRight());
  p->setPen(colour);
  p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, FromU16(text));
  p->restore();
}

// Offsets from the item's top left corner, to be set before PaintIconButton runs; -1 for one axis
// centres the icon on that axis.
void SetIconButtonIconPos(int x, int y) {
  g_iconButton.iconX = x;
  g_iconButton.iconY = y;
}

void SetIconButtonTextPos(int x, int y) {
  g_iconButton.textX = x;
  g_iconButton.textY = y;
}

void PaintIconButton(const OwnerDrawRecord& record, int iconId, std::u16string_view text) {
  QPainter* p = record.painter;
  if (p == nullptr) return;
  const QRect item = record.itemRect;
  const bool disabled = (record.itemState & ODS_DISABLED) != 0;
  const bool pressed = (record.itemState & ODS_SELECTED) != 0;
  p->save();
  // An action of focus alone skips face, icon and caption and goes straight to the frame. This is
  // a comparison, not a flag test: focus combined with another action still draws everything.
  if (record.itemAction != ODA_FOCUS) {
    DrawSystemButton(record, pressed);
    const int shift = pressed ? 1 : 0;
    const QPixmap icon = StationIconPixmap(iconId, 32);
    // Without an icon only the face is drawn: caption and focus frame are left out, and the
    // remembered state stays that of the previous paint.
    if (icon.isNull()) {
      p->restore();
      return;
    }
    const int iconX = g_iconButton.iconX == -1 ? (item.width() - 32) / 2 : g_iconButton.iconX;
    const int iconY = g_iconButton.iconY == -1 ? (item.height() - 32) / 2 : g_iconButton.iconY;
    const QPixmap shown =
        disabled ? StyleOf(record)->generatedIconPixmap(QIcon::Disabled, icon, nullptr) : icon;
    p->drawPixmap(item.left() + iconX + shift, item.top() + iconY + shift, shown);

    const QString caption = FromU16(text);
    if (!caption.isEmpty()) {
      const QFontMetrics metrics = p->fontMetrics();
      // The default start centres the first character, not the whole caption. In an item 100 wide
      // with a first character of 8 this gives 46.
      const int textX = g_iconButton.textX == -1
                            ? (item.width() - metrics.horizontalAdvance(caption.left(1))) / 2
                            : g_iconButton.textX;
      const int textY = g_iconButton.textY == -1 ? (item.height() - metrics.height()) / 2 - 1 : g_iconButton.textY;
      // The shifts of -25 and +10 apply to positions set by SetIconButtonTextPos too: 30, 5 puts
      // the text at 5, 15 from the item's corner, and a pressed button adds 1 to both.
      const QRect textRect(item.left() + textX - 25 + shift, item.top() + textY + 10 + shift,
                           item.width(), metrics.height());
      const QPalette palette = record.control != nullptr ? record.control->palette() : SystemPalette();
      StyleOf(record)->drawItemText(p, textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, palette,
                                    !disabled, caption, QPalette::ButtonText);
    }
  }
  // A painted button is painted whole, so the focus frame is drawn whenever
  // the button has the focus and its focus or the whole button was drawn.
  const bool focused = (record.itemState & ODS_FOCUS) != 0;
  // Compares with the button painted last, whichever that was, since one state is kept for all of
  // them.
  const bool focusMoved = focused != ((g_iconButton.lastState & ODS_FOCUS) != 0);
  if (!disabled && focused && (focusMoved || (record.itemAction & ODA_DRAWENTIRE))) {
    // Small buttons get a narrower inset so that the frame keeps some room: a height of 8 gives 2
    // instead of 3.
    const int inset = std::min(3, std::min(item.width(), item.height()) / 4);
    DrawFocusFrame(record, item.adjusted(inset, inset, -inset, -inset));
  }
  // Stored only now, because the focus test above needs the previous values.
  g_iconButton.lastAction = record.itemAction;
  g_iconButton.lastState = record.itemState;
  p->restore();
}

void DrawColorLabel(const OwnerDrawRecord& record, std::u16string_view text, COLORREF backColour,
                    COLORREF textColour) {
  QPainter* p = record.painter;
  if (p == nullptr) return;
  p->save();
  const QRect item = record.itemRect;
  Fill(p, item, FromColorRef(backColour));
  // Centres by an assumed 5 pixels per character instead of measuring: 10 characters in a width of
  // 100 start at 25. A text assumed wider than the item starts left of it, 30 characters at -25.
  const int left = item.left() + (item.width() - 5 * static_cast<int>(text.size())) / 2;
  const QRect textRect(QPoint(left, VerticalMiddle(item) - 8), item.bottomRight());
  p->setPen(FromColorRef(textColour));
  p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, FromU16(text));
  p->restore();
}

void DrawListItemIcon(QWidget* window, const OwnerDrawRecord& record) {
  if (!IsListBox(record) || DrawEmptyList(record)) return;
  QPainter* p = record.painter;
  p->save();
  FillItemBackground(record);
  if (FocusChanged(record)) DrawFocusFrame(record, record.itemRect);
  const QRect item = record.itemRect;
  // The low 16 bits of the item data are the icon number. Without an icon the text still starts 16
  // pixels in, so all lines stay aligned.
  const QPixmap icon = StationIconPixmap(static_cast<int>(record.itemData & 0xFFFF), 16);
  if (!icon.isNull()) p->drawPixmap(item.topLeft(), icon);
  p->setPen(ListTextColour(record, SystemPalette().color(QPalette::Active, QPalette::Text)));
  p->drawText(item.adjusted(16, 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
              ListItemText(record));
  p->restore();
}

void DrawListItemText(QWidget* window, const OwnerDrawRecord& record) {
  if (!IsListBox(record) || DrawEmptyList(record)) return;
  QPainter* p = record.painter;
  p->save();
  const bool selected = (record.itemState & ODS_SELECTED) != 0;
  // Fills on every call, whatever the action, unlike FillItemBackground, so no earlier text shows
  // through.
  Fill(p, record.itemRect, SystemPalette().color(QPalette::Active, selected ? QPalette::Highlight : QPalette::Base));
  // The item data is the line's own colour here, not an icon number as in DrawListItemIcon; it
  // gives way when the line is selected or disabled.
  p->setPen(ListTextColour(record, FromColorRef(static_cast<COLORREF>(record.itemData))));
  p->drawText(record.itemRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ListItemText(record));
  p->restore();
}

void DrawComboItem(QWidget* window, const OwnerDrawRecord& record) {
  auto* combo = qobject_cast<QComboBox*>(record.control);
  if (record.controlKind != ODT_COMBOBOX || combo == nullptr || record.painter == nullptr) return;
  if (DrawEmptyList(record)) return;
  QPainter* p = record.painter;
  p->save();
  FillItemBackground(record);
  if (FocusChanged(record)) DrawFocusFrame(record, record.itemRect);
  // Grey is for disabled items that are not selected. A selected item keeps the colour in its item
  // data, even on the highlight background.
  const bool greyed = (record.itemState & ODS_DISABLED) && !(record.itemState & ODS_SELECTED);
  p->setPen(greyed ? GreyText() : FromColorRef(static_cast<COLORREF>(record.itemData)));
  p->drawText(record.itemRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
              record.itemId < combo->count() ? combo->itemText(record.itemId) : QString());
  p->restore();
}

QFont CreateScaledFont(QPaintDevice* device, const char* faceName, int heightTenths, int widthTenths,
                       uint32_t attributes, int logical) {
  double ppiX = 96.0;
  double ppiY = 96.0;
  if (device != nullptr) {
    ppiX = device->logicalDpiX();
    ppiY = device->logicalDpiY();
    // With logical 0 the resolution comes from the device's real size: 1920 pixels over 480 mm are
    // 4 per mm, or 101.6 per inch. A device that reports no size keeps its logical resolution,
    // which also avoids dividing by zero.
    if (logical == 0 && device->widthMM() > 0 && device->heightMM() > 0) {
      ppiX = device->width() / static_cast<double>(device->widthMM()) * 25.4;
      ppiY = device->height() / static_cast<double>(device->heightMM()) * 25.4;
    }
  }
  // Tenths of a point to device units times ten, truncated.
  const long long height = std::llabs(static_cast<long long>(heightTenths * ppiY / 72.0));
  const long long width = std::llabs(static_cast<long long>(widthTenths * ppiX / 72.0));

  QFont font(QString::fromLatin1(faceName != nullptr ? faceName : ""));
  // A height of 100 at 96 dots per inch is 133.3, cut to 133, and so 13 pixels. A negative height
  // counts as positive.
  const int pixels = static_cast<int>(std::lround(height / 10.0));
  // Qt accepts only pixel sizes above 0, so a height that rounds to 0 leaves the font's default
  // size.
  if (pixels > 0) font.setPixelSize(pixels);
  font.setWeight((attributes & kFontBold) ? QFont::Bold : QFont::Normal);
  font.setItalic((attributes & kFontItalic) != 0);
  font.setUnderline((attributes & kFontUnderline) != 0);
  font.setStrikeOut((attributes & kFontStrikeOut) != 0);
  if (widthTenths != 0 && height != 0) {
    // Measured after size and weight are set, since both change the average width that the stretch
    // relates to.
    const int average = QFontMetrics(font, device).averageCharWidth();
    if (average > 0) {
      // Scales the average width by the ratio of wanted width to height. For width 50 and height
      // 100 at 96 dots per inch, 66 * 7 / 133 rounds to 3 when the average is 7, and the stretch
      // becomes 43 percent. 1 to 4000 is the range Qt takes.
      const long newWidth = std::lround(static_cast<double>(width) * average / height);
      font.setStretch(std::clamp(static_cast<int>(std::lround(100.0 * newWidth / average)), 1, 4000));
    }
  }
  return font;
}

// Needs the application object and does nothing before it exists. A repeated call changes nothing
// while the filter lives, so keys are not filtered twice.
void SubclassButtons() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || !g_keyFilter.isNull()) return;
  g_keyFilter = new KeyboardButtonFilter(app);  // goes with the application
  // On the application rather than on single buttons, so buttons created later are covered too.
  app->installEventFilter(g_keyFilter);
}
