/*
 * Checks what the drawing routines leave on the pixels by painting into small images in memory and
 * reading them back. The drawing tests share three helpers: one makes a canvas of known resolution
 * and colour, one fills a draw record for it, and one finds the rows where a colour shows up. The
 * font test needs an image only as a device with a set resolution. The last test paints nothing:
 * it sends key and mouse events straight to the widgets of a dialog and counts the clicks before
 * and after the button filter is installed.
 */
#include "station/core/ui/owner_drawn.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <vector>

// fontconfig keeps a cache for the life of the process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// QApplication keeps references to argc and argv for its whole life, so both are static. The first
// test to run creates the application and it is never deleted, which lets each test call this in
// any order.
void EnsureApp() {
  static int argc = 1;
  static char name[] = "core_ui_tests";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

// A 96 pixels-per-inch image to draw on.
QImage Canvas(int width, int height, int dpi = 96) {
  QImage image(width, height, QImage::Format_ARGB32);
  // Qt stores the resolution in dots per metre, rounded here to the nearest whole number: 96 /
  // 0.0254 is 3779.5, which gives 3780.
  image.setDotsPerMeterX(static_cast<int>(dpi / 0.0254 + 0.5));
  image.setDotsPerMeterY(static_cast<int>(dpi / 0.0254 + 0.5));
  // A new QImage holds undefined pixels. The fill makes whole-image comparisons repeatable, and
  // its magenta marks places that nothing has drawn on.
  image.fill(Qt::magenta);
  return image;
}

// The item id is 0 because the record's default of -1 stands for an empty list, and the list tests
// need a row to draw. The control may be null, as in the label test.
OwnerDrawRecord Record(QPainter* painter, QWidget* control, QRect rect, uint32_t state = 0) {
  OwnerDrawRecord record;
  record.controlKind = ODT_BUTTON;
  record.itemId = 0;
  record.itemAction = ODA_DRAWENTIRE;
  record.itemState = state;
  record.control = control;
  record.painter = painter;
  record.itemRect = rect;
  return record;
}

// The rows of an image that hold a pixel of the colour (within a small
// tolerance, as text edges are smoothed).
std::vector<int> RowsWith(const QImage& image, QRgb colour, int tolerance = 0) {
  // Compares red, green and blue one by one and ignores alpha.
  const auto near = [&](QRgb pixel) {
    return std::abs(qRed(pixel) - qRed(colour)) <= tolerance && std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance;
  };
  // Rows are added from top to bottom, once each, so front() is the highest and back() the lowest
  // row with the colour. The list is empty when the colour is absent.
  std::vector<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (near(image.pixel(x, y))) {
        rows.push_back(y);
        break;
      }
    }
  }
  return rows;
}

TEST(CreateScaledFont, PointsToPixelsForTheDevice) {
  EnsureApp();
  struct Case {
    int tenths;
    int dpi;
    int pixels;
  };
  // Pixels are points times dots per inch over 72, rounded: 10 points at 96 give 13.3, so 13; 8 at
  // 96 give 10.7, so 11; 12 at 120 and 10 at 144 both give 20.
  for (const Case& c : {Case{100, 96, 13}, Case{80, 96, 11}, Case{120, 120, 20}, Case{100, 144, 20}}) {
    QImage image = Canvas(1000, 1000, c.dpi);  // large enough for its size in millimetres
    EXPECT_EQ(CreateScaledFont(&image, "Arial", c.tenths, 0, 0, 1).pixelSize(), c.pixels) << c.tenths << "@" << c.dpi;
    // The physical size must lead to the same font as the logical one. Paint devices report their
    // size in whole millimetres, so a canvas of 10 pixels, about 2.6 mm, would lose too much to
    // rounding.
    EXPECT_EQ(CreateScaledFont(&image, "Arial", c.tenths, 0, 0, 0).pixelSize(), c.pixels) << c.tenths << "@" << c.dpi;
  }
  QImage image = Canvas(10, 10);
  const QFont plain = CreateScaledFont(&image, "Arial", 100, 0, 0, 1);
  EXPECT_FALSE(plain.bold());
  EXPECT_FALSE(plain.italic());
  const QFont all = CreateScaledFont(&image, "Arial", 100, 0, kFontBold | kFontItalic | kFontUnderline | kFontStrikeOut, 1);
  EXPECT_TRUE(all.bold());
  EXPECT_TRUE(all.italic());
  EXPECT_TRUE(all.underline());
  EXPECT_TRUE(all.strikeOut());
  EXPECT_EQ(all.family(), QStringLiteral("Arial"));
  // A width as large as the height stretches the face to its height.
  EXPECT_GT(CreateScaledFont(&image, "Arial", 100, 200, 0, 1).stretch(),
            CreateScaledFont(&image, "Arial", 100, 50, 0, 1).stretch());
}

TEST(DrawColorButton, FaceFrameAndPlainLook) {
  EnsureApp();
  QPushButton button(QStringLiteral("Go"));
  ColorButtonColors colors;
  InitColorButtonColors(&colors);
  EXPECT_EQ(colors.textHeight, 100u);
  EXPECT_EQ(colors.flags, 0u);

  SetColorButtonColors(RGB(255, 255, 255), RGB(0, 160, 0), &colors);
  QImage image = Canvas(100, 40);
  {
    QPainter painter(&image);
    DrawColorButton(Record(&painter, &button, image.rect()), colors, 0);
  }
  // pixel() returns 0xAARRGGBB, so the mask drops the alpha; green 160 is 0xA0 in the middle byte.
  // Row 5 lies above the centred caption, so only the face can show there.
  EXPECT_EQ(image.pixel(50, 5) & 0xFFFFFF, 0x00A000u);  // the face
  EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0u);          // the black frame
  EXPECT_EQ(image.pixel(1, 1) & 0xFFFFFF, 0u);
  // The black frames are one pixel wide and nested, so two of them cover positions 0 and 1 and the
  // face starts at 2.
  EXPECT_EQ(image.pixel(2, 2) & 0xFFFFFF, 0x00A000u);   // two frames when neither focused nor default

  QImage focused = Canvas(100, 40);
  {
    QPainter painter(&focused);
    DrawColorButton(Record(&painter, &button, focused.rect(), ODS_DEFAULT), colors, 0);
  }
  EXPECT_EQ(focused.pixel(2, 2) & 0xFFFFFF, 0u);  // three for the default button

  // Face colour 0: a plain system button whatever the text colour.
  QImage plainRed = Canvas(100, 40);
  QImage plainBlue = Canvas(100, 40);
  SetColorButtonColors(RGB(255, 0, 0), 0, &colors);
  {
    QPainter painter(&plainRed);
    DrawColorButton(Record(&painter, &button, plainRed.rect()), colors, 0);
  }
  SetColorButtonColors(RGB(0, 0, 255), 0, &colors);
  {
    QPainter painter(&plainBlue);
    DrawColorButton(Record(&painter, &button, plainBlue.rect()), colors, 0);
  }
  // Row 3 is above the caption again, so the caption's red or blue cannot affect either
  // comparison.
  EXPECT_NE(plainRed.pixel(50, 3) & 0xFFFFFF, 0x00A000u);
  EXPECT_EQ(plainRed.pixel(50, 3), plainBlue.pixel(50, 3));  // the face is the platform's
}

TEST(DrawColorButton, DisabledCaptionIsEmbossedAndLongCaptionsWrap) {
  EnsureApp();
  QPushButton button(QStringLiteral("Go"));
  ColorButtonColors colors;
  InitColorButtonColors(&colors);
  SetColorButtonColors(RGB(0, 0, 0), RGB(0, 0, 160), &colors);
  // This must follow SetColorButtonColors, which sets the disabled colour itself. With the
  // disabled colour equal to the face, the white and mid-grey pixels looked for below can be
  // neither of the two.
  colors.disabledColour = RGB(0, 0, 160);
  QImage image = Canvas(100, 40);
  {
    QPainter painter(&image);
    DrawColorButton(Record(&painter, &button, image.rect(), ODS_DISABLED), colors, 0);
  }
  EXPECT_FALSE(RowsWith(image, qRgb(255, 255, 255), 40).empty());
  EXPECT_FALSE(RowsWith(image, qRgb(128, 128, 128), 8).empty());

  // One line in the middle, or several lines centred over the height.
  colors.textColour = RGB(255, 255, 0);
  // Returns the distance between the first and last rows that hold pure yellow, or 0 when there
  // are none. Smoothed edge pixels are not counted, as the tolerance is 0.
  const auto textRows = [&](const QString& caption) {
    button.setText(caption);
    QImage canvas = Canvas(80, 80);
    QPainter painter(&canvas);
    DrawColorButton(Record(&painter, &button, canvas.rect()), colors, 0);
    // The lambda's painter is still in scope here, so it has to be ended before the canvas is
    // read.
    painter.end();
    const std::vector<int> rows = RowsWith(canvas, qRgb(255, 255, 0));
    return rows.empty() ? 0 : rows.back() - rows.front();
  };
  const int oneLine = textRows(QStringLiteral("Go"));
  const int wrapped = textRows(QStringLiteral("Activate all sirens now"));
  EXPECT_GT(oneLine, 0);
  // Twice the height of a single line cannot be reached without a line break, so this shows that
  // the long caption was wrapped within the 80 pixels.
  EXPECT_GT(wrapped, 2 * oneLine);
}

TEST(PaintIconButton, UnknownIconDrawsOnlyTheFrame) {
  EnsureApp();
  QPushButton button;
  // The positions hold for later paints too, so the test sets both to centred instead of relying
  // on what was set before.
  SetIconButtonIconPos(-1, -1);
  SetIconButtonTextPos(-1, -1);
  const auto paint = [&](int icon, std::u16string_view text) {
    QImage image = Canvas(64, 64);
    QPainter painter(&image);
    PaintIconButton(Record(&painter, &button, image.rect()), icon, text);
    return image;
  };
  // An id without an icon and an empty text give the baseline that the other images are compared
  // with.
  const QImage frameOnly = paint(99999, u"");
  EXPECT_EQ(paint(99999, u"Siren"), frameOnly);  // neither icon nor text
  EXPECT_NE(paint(216, u""), frameOnly);
  EXPECT_NE(paint(216, u"Siren"), paint(216, u""));
}

TEST(DrawIconButtonAndLabel, DrawIconTextAndBackground) {
  EnsureApp();
  QPushButton button;
  QImage withIcon = Canvas(120, 40);
  QImage without = Canvas(120, 40);
  {
    QPainter painter(&withIcon);
    DrawIconButton(Record(&painter, &button, withIcon.rect()), 217, u"Alarm", RGB(0, 0, 255));
  }
  {
    QPainter painter(&without);
    DrawIconButton(Record(&painter, &button, without.rect()), 99999, u"Alarm", RGB(0, 0, 255));
  }
  // The icon area is 32 x 32, starts 2 pixels from the left and is centred in the height: (40 -
  // 32) / 2 = 4.
  EXPECT_NE(withIcon.copy(2, 4, 32, 32), without.copy(2, 4, 32, 32));
  // Unlike PaintIconButton, this routine still draws the caption when the icon is unknown, and at
  // the same place.
  EXPECT_EQ(withIcon.copy(40, 0, 80, 40), without.copy(40, 0, 80, 40));  // the text beside it
  EXPECT_FALSE(RowsWith(withIcon, qRgb(0, 0, 255)).empty());

  QImage label = Canvas(100, 30);
  {
    QPainter painter(&label);
    DrawColorLabel(Record(&painter, nullptr, label.rect()), u"Zone 1", RGB(200, 0, 0), RGB(255, 255, 255));
  }
  // Shows the change of byte order: RGB(200, 0, 0) is 0x0000C8 as a COLORREF, but red is the high
  // byte of an image pixel, hence 0xC80000.
  EXPECT_EQ(label.pixel(1, 1) & 0xFFFFFF, 0xC80000u);
  EXPECT_FALSE(RowsWith(label, qRgb(255, 255, 255)).empty());
}

TEST(DrawListItems, TextInTheItemsColour) {
  EnsureApp();
  QListWidget list;
  list.addItem(QStringLiteral("Station 12"));
  QImage image = Canvas(120, 20);
  {
    QPainter painter(&image);
    OwnerDrawRecord record = Record(&painter, &list, image.rect());
    record.controlKind = ODT_LISTBOX;
    record.itemData = RGB(0, 0, 255);
    DrawListItemText(&list, record);
  }
  // The top right corner is clear of the text, so it shows the background, which must be the
  // palette's base colour and not the magenta of the canvas.
  EXPECT_EQ(image.pixel(119, 0), QApplication::palette().color(QPalette::Base).rgba());
  EXPECT_FALSE(RowsWith(image, qRgb(0, 0, 255)).empty());

  // Only list boxes are drawn by the list routines.
  QImage untouched = Canvas(120, 20);
  {
    QPainter painter(&untouched);
    OwnerDrawRecord record = Record(&painter, &list, untouched.rect());
    record.controlKind = ODT_COMBOBOX;
    DrawListItemText(&list, record);
    DrawListItemIcon(&list, record);
  }
  // The widget passed in is a real list box, so it is the control kind in the record that stops
  // the drawing. Equality with a new canvas means that not one pixel was changed.
  EXPECT_EQ(untouched, Canvas(120, 20));

  QComboBox combo;
  combo.addItem(QStringLiteral("Zone 3"));
  QImage item = Canvas(120, 20);
  {
    QPainter painter(&item);
    OwnerDrawRecord record = Record(&painter, &combo, item.rect(), ODS_SELECTED);
    record.controlKind = ODT_COMBOBOX;
    record.itemData = RGB(0, 200, 0);
    DrawComboItem(&combo, record);
  }
  // Selected: the highlight behind the item's own colour.
  EXPECT_EQ(item.pixel(119, 19), QApplication::palette().color(QPalette::Highlight).rgba());
  EXPECT_FALSE(RowsWith(item, qRgb(0, 200, 0)).empty());
}

// sendEvent delivers at once and needs no keyboard focus, yet still passes through the
// application's event filters. Space carries its text, as a real key press would.
void SendKey(QWidget* target, QEvent::Type type, int key) {
  QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
  QApplication::sendEvent(target, &event);
}

// A button emits clicked on the release, so both events are needed, and the point must lie inside
// it. The buttons argument is the state after the event: left held after the press, none after the
// release.
void Click(QWidget* target) {
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

TEST(SubclassButtons, NoKeyPushesAButtonButTheMouseStillDoes) {
  EnsureApp();
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* edit = new QLineEdit(&dialog);
  auto* button = new QPushButton(QStringLiteral("Activate"), &dialog);
  button->setDefault(true);
  layout->addWidget(edit);
  layout->addWidget(button);
  // Showing the dialog runs the layout, which gives the button the size that Click takes its
  // centre from.
  dialog.show();
  int clicks = 0;
  int returns = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  QObject::connect(edit, &QLineEdit::returnPressed, [&] { ++returns; });

  // Without the filter the space bar pushes the button.
  SendKey(button, QEvent::KeyPress, Qt::Key_Space);
  SendKey(button, QEvent::KeyRelease, Qt::Key_Space);
  // Proves that a key sent this way does click the button; otherwise an unchanged count further
  // down would mean nothing.
  ASSERT_EQ(clicks, 1);

  // Nothing here takes the filter out again, so the check without it has to come first, and no
  // earlier test in this process may install it.
  SubclassButtons();
  SubclassButtons();  // once is enough; a second call changes nothing
  // Space clicks on the release while other keys may act on the press, so both are sent for each
  // key. The count has to stay at 1.
  for (int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Select}) {
    SendKey(button, QEvent::KeyPress, key);
    SendKey(button, QEvent::KeyRelease, key);
  }
  EXPECT_EQ(clicks, 1);
  Click(button);
  EXPECT_EQ(clicks, 2);

  // Enter in an edit box is the edit box's, and then presses the dialog's
  // default button.
  SendKey(edit, QEvent::KeyPress, Qt::Key_Return);
  EXPECT_EQ(returns, 1);
  EXPECT_EQ(clicks, 3);
}

}  // namespace
