// Shared drawing routines for the station's owner-drawn controls (colour and
// icon push buttons, coloured labels, list-box and combo-box items), the font
// helper that sizes a font in points for any device, and the process-wide
// filter that keeps the keyboard from pushing buttons.
//
// A window draws a control from its paint handling: it fills an
// OwnerDrawRecord (MakeButtonDrawRecord does this for a button) and calls the
// routine it wants with its colours.
#pragma once

#include <QFont>
#include <QRect>
#include <cstdint>
#include <string_view>

class QAbstractButton;
class QPaintDevice;
class QPainter;
class QWidget;

// A colour as 0x00BBGGRR.
using COLORREF = uint32_t;
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

// Control kinds.
inline constexpr uint32_t ODT_LISTBOX = 2;
inline constexpr uint32_t ODT_COMBOBOX = 3;
inline constexpr uint32_t ODT_BUTTON = 4;
inline constexpr uint32_t ODT_STATIC = 5;
// Actions.
inline constexpr uint32_t ODA_DRAWENTIRE = 0x1;
inline constexpr uint32_t ODA_SELECT = 0x2;
inline constexpr uint32_t ODA_FOCUS = 0x4;
// States.
inline constexpr uint32_t ODS_SELECTED = 0x1;
inline constexpr uint32_t ODS_DISABLED = 0x4;
inline constexpr uint32_t ODS_FOCUS = 0x10;
inline constexpr uint32_t ODS_DEFAULT = 0x20;

// What a routine draws: the control, the painter on it, the item's rectangle
// and state. List and combo items carry their text colour in itemData.
struct OwnerDrawRecord {
  uint32_t controlKind = ODT_BUTTON;
  uint32_t controlId = 0;
  int itemId = -1;  // -1 for an empty list
  uint32_t itemAction = ODA_DRAWENTIRE;
  uint32_t itemState = 0;
  QWidget* control = nullptr;
  QPainter* painter = nullptr;
  QRect itemRect;
  uintptr_t itemData = 0;
};

// The record of a whole push button drawn with painter: selected while it is
// down, disabled, focused, default.
OwnerDrawRecord MakeButtonDrawRecord(QAbstractButton* button, QPainter* painter);

// The colour set of a colour push button. The drawing reads the text, face and
// disabled colours and the text height; the rest is carried along.
struct ColorButtonColors {
  COLORREF textColour;
  COLORREF faceColour;  // 0: draw as a plain system button
  COLORREF disabledColour;
  COLORREF lightColour;
  COLORREF highlightColour;
  COLORREF shadowColour;
  COLORREF darkShadowColour;
  uint32_t textHeight;  // tenths of a point
  uint32_t flags;
};

// From the system colours; text height 100 (10 points), flags 0.
void InitColorButtonColors(ColorButtonColors* colors);
// Text and face colour; the disabled colour becomes the system button shadow.
void SetColorButtonColors(COLORREF textColour, COLORREF faceColour, ColorButtonColors* colors);

// A colour push button; rounding 0 draws square corners with a black frame,
// 1 .. 255 rounds the corners with that ellipse size and draws no frame.
void DrawColorButton(const OwnerDrawRecord& record, const ColorButtonColors& colors, int rounding);

// A push button with a 32 x 32 icon at the left and the text beside it.
void DrawIconButton(const OwnerDrawRecord& record, int iconId, std::u16string_view text, COLORREF textColour);

// Layout of PaintIconButton for the paints that follow: -1 centres.
void SetIconButtonIconPos(int x, int y);
void SetIconButtonTextPos(int x, int y);
// A push button with a 32 x 32 icon and a caption at the set positions.
void PaintIconButton(const OwnerDrawRecord& record, int iconId, std::u16string_view text);

// A filled label with centred text.
void DrawColorLabel(const OwnerDrawRecord& record, std::u16string_view text, COLORREF backColour,
                    COLORREF textColour);

// A list-box item with a 16 x 16 icon (resource id in the low 16 bits of the
// item data) and its text. For list boxes (QListWidget) only.
void DrawListItemIcon(QWidget* window, const OwnerDrawRecord& record);
// A list-box item whose text is drawn in the colour of its item data.
void DrawListItemText(QWidget* window, const OwnerDrawRecord& record);
// A combo-box item (QComboBox) whose text is drawn in the colour of its item data.
void DrawComboItem(QWidget* window, const OwnerDrawRecord& record);

// Attribute bits of CreateScaledFont.
inline constexpr uint32_t kFontBold = 1;
inline constexpr uint32_t kFontItalic = 2;
inline constexpr uint32_t kFontUnderline = 4;
inline constexpr uint32_t kFontStrikeOut = 8;

// A font of the face, height and width (tenths of a point; width 0 = the
// face's own) for the device: with logical 1 at the device's logical pixels
// per inch, with 0 at its physical size. The pixel size is minus the rounded
// converted height in Win32 terms: 10 points at 96 pixels per inch give 13.
QFont CreateScaledFont(QPaintDevice* device, const char* faceName, int heightTenths, int widthTenths,
                       uint32_t attributes, int logical);

// Installs, once, the application-wide filter under which a button ignores
// its own keys: key presses and releases (other than focus movement and
// Escape) and keyboard shortcuts addressed to a button are dropped. Enter in
// any other control still presses the dialog's default button, and mouse
// clicks still work. Does nothing before the QApplication exists.
void SubclassButtons();
