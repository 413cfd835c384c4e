/*
 * Builds and refreshes the detail window of the NX400 family on the shared StatusWindow frame.
 * ShowNx400DetailWindow notes the parent and hands ShowFamilyWindow a factory; the constructor
 * then reads the selected RTU's record, lays out the numbered controls and draws the pictures.
 * Refresh reads the record again, changes the unit picture if the model calls for it and runs
 * FormatNx400Status over the controls. The parent handle, used when the up-down control steps, and
 * the scaled pictures in g_scaled both outlive a single window.
 */
#include "station/speakers/ui/nx400_status_window.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <cstring>

#include "platform/text.h"
#include "station/controllers/ui/family_status_windows.h"
#include "station/controllers/ui/status_window_activations.h"
#include "station/core/error_log.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/core/ui_strings.h"
#include "station/link/status_windows.h"
#include "station/rtuconfig/ui/bitmap_resize.h"
#include "station/speakers/nx400_status.h"

HWND Nx400WindowParent = nullptr;

HWND Nx400StatusWindowHandle() { return StatusWindowHandle(StatusFamily::kNx400Detail); }

namespace status_ui {
namespace {

constexpr int kTextStatusDetail = 603, kTextVoltage = 646, kTextCurrent = 647, kTextAmplifier = 386,
              kTextAmbient = 955, kTextActivate = 14;
constexpr int kSmallIcon = 32148;
constexpr int kScaleVoltageLow = 32216, kScaleVoltageHigh = 32217, kScaleCurrentLow = 32214,
              kScaleCurrentHigh = 32215, kScaleAmbientLow = 32212, kScaleAmbientHigh = 32213;

// The scaled pictures (small, unit): they stay allocated from one
// initialisation to the next.
std::array<QImage, 2> g_scaled;

// A control's object name is its number in decimal, and Control<T>(number) finds it again by that
// number, so each number may occur only once in the window.
QString Id(int id) { return QString::number(id); }

QLabel* Label(QWidget* parent, int id, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(Id(id));
  return label;
}
// A label whose text is a UI text, renewed after a language change.
QLabel* TextLabel(QWidget* parent, int id, int slot) {
  QLabel* label = Label(parent, id, QString());
  ui_text::BindLabel(label, slot);
  return label;
}
// The value is set to low after the range, so a bar that has no reading yet is empty. The bar
// shows no text of its own because the reading stands in a label beside it. The Highlight colour
// paints the filled part; it starts green and turns red when the formatter reports a failure.
QProgressBar* Bar(QWidget* parent, int id, int low, int high) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(Id(id));
  bar->setRange(low, high);
  bar->setValue(low);
  bar->setTextVisible(false);
  QPalette palette = bar->palette();
  palette.setColor(QPalette::Highlight, QColor::fromRgb(kBarGreen));
  bar->setPalette(palette);
  return bar;
}

StatusWindowLook Nx400Look() {
  StatusWindowLook look;
  look.family = StatusFamily::kNx400Detail;
  look.titleSlot = kTextStatusDetail;
  look.legendRed = kLegendRedDark;
  look.widthDlu = 697;
  look.heightDlu = 369;
  look.smallIcon = kSmallIcon;
  return look;
}

// A speaker unit: a grey housing, a dark horn and a green status lamp; the
// NX35 is the compact, round-faced model.
QImage UnitPicture(bool compact) {
  QImage image(102, 98, QImage::Format_RGB32);
  image.fill(QColor(236, 236, 236));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(90, 90, 90), 2));
  p.setBrush(QColor(196, 200, 206));
  if (compact) {
    p.drawEllipse(QRectF(16, 10, 70, 70));
    p.setBrush(QColor(60, 64, 72));
    p.drawEllipse(QRectF(30, 24, 42, 42));
  } else {
    p.drawRoundedRect(QRectF(20, 6, 62, 80), 8, 8);
    p.setBrush(QColor(60, 64, 72));
    QPainterPath horn;
    horn.moveTo(34, 20);
    horn.lineTo(68, 20);
    horn.lineTo(76, 58);
    horn.lineTo(26, 58);
    horn.closeSubpath();
    p.drawPath(horn);
  }
  p.setBrush(QColor(73, 200, 6));
  p.drawEllipse(QRectF(46, 84, 10, 10));
  return image;
}

}  // namespace

QImage Nx400Bitmap(int resource) {
  switch (resource) {
    case kNx400SmallBitmap: {
      QImage image(40, 40, QImage::Format_RGB32);
      image.fill(QColor(236, 236, 236));
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(65, 105, 225));
      p.drawEllipse(QRectF(4, 4, 32, 32));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(12, 14, 6, 12));
      // The rectangle ends at x = 18 and the cone starts there with the same height, y 14 to 26,
      // so the two white shapes join into one loudspeaker.
      QPainterPath cone;
      cone.moveTo(18, 14);
      cone.lineTo(28, 8);
      cone.lineTo(28, 32);
      cone.lineTo(18, 26);
      cone.closeSubpath();
      p.drawPath(cone);
      return image;
    }
    case kNx400Bitmap: return UnitPicture(false);
    case kNx35Bitmap: return UnitPicture(true);
    default: return {};
  }
}

Nx400StatusWindow::Nx400StatusWindow(QWidget* parent) : StatusWindow(Nx400Look(), parent) {
  // The selected RTU's record and the settings are read before the pictures are made.
  if (ReadSelectedRecord() != kRtuRecordSize) LogError("File error", __LINE__, "nx400");

  auto* top = new QWidget(this);
  auto* topRow = new QHBoxLayout(top);
  topRow->setContentsMargins(0, 0, 0, 0);
  QLabel* small = Label(top, kNx400SmallPicture, QString());
  // The fixed size also decides the picture's size, since MakePictures scales to the label's
  // width() and height(). setFixedSize takes effect at once, before the window is laid out or
  // shown.
  small->setFixedSize(DluX(20), DluY(20));
  topRow->addWidget(small, 0, Qt::AlignTop);
  topRow->addWidget(BuildHeader(), 1);
  QLabel* unit = Label(top, kNx400UnitPicture, QString());
  unit->setFixedSize(DluX(51), DluY(49));
  topRow->addWidget(unit, 0, Qt::AlignTop);

  auto* body = new QWidget(this);
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(BuildList(static_cast<int>(kStatusList), DluX(330), DluY(250), {{85, 120}, {170, 130}, {1034, -1}}),
                 0, Qt::AlignTop);

  auto* middle = new QVBoxLayout;
  auto* amplifier = new QGroupBox(body);
  ui_text::BindTitle(amplifier, kTextAmplifier);
  amplifier->setObjectName(Id(kNx400AmplifierGroup));
  auto* grid = new QGridLayout(amplifier);
  grid->addWidget(TextLabel(amplifier, kNx400VoltageLabel, kTextVoltage), 0, 0, 1, 3);
  // The bar counts thousandths of a volt while the scale below it is lettered in volts: a reading
  // of 12340 fills 12340 / 30000, about 41 percent, and stands for 12.34 volts.
  grid->addWidget(Bar(amplifier, static_cast<int>(kNx400VoltageBar), 0, 30000), 1, 0, 1, 3);
  grid->addWidget(Label(amplifier, static_cast<int>(kNx400VoltageText), QString()), 1, 3);
  grid->addWidget(Label(amplifier, kScaleVoltageLow, QStringLiteral("0")), 2, 0, Qt::AlignLeft);
  grid->addWidget(Label(amplifier, kScaleVoltageHigh, QStringLiteral("30")), 2, 2, Qt::AlignRight);
  grid->addWidget(TextLabel(amplifier, kNx400CurrentLabel, kTextCurrent), 3, 0, 1, 3);
  // Thousandths again, against a scale lettered 0 to 5: a reading of 1500 fills 30 percent of the
  // bar and ends at 1.5 on the scale.
  grid->addWidget(Bar(amplifier, static_cast<int>(kNx400CurrentBar), 0, 5000), 4, 0, 1, 3);
  grid->addWidget(Label(amplifier, static_cast<int>(kNx400CurrentText), QString()), 4, 3);
  grid->addWidget(Label(amplifier, kScaleCurrentLow, QStringLiteral("0")), 5, 0, Qt::AlignLeft);
  grid->addWidget(Label(amplifier, kScaleCurrentHigh, QStringLiteral("5")), 5, 2, Qt::AlignRight);
  // The bars span columns 0 to 2, and the stretching middle column pushes the two scale texts out
  // to the bar's ends. The minimum width of column 3 reserves room for the reading, so the bar
  // does not jump when an empty text is filled.
  grid->setColumnStretch(1, 1);
  grid->setColumnMinimumWidth(3, DluX(50));
  middle->addWidget(amplifier);

  auto* ambient = new QGroupBox(body);
  ui_text::BindTitle(ambient, kTextAmbient);
  ambient->setObjectName(Id(kNx400AmbientGroup));
  auto* ambientGrid = new QGridLayout(ambient);
  // The range starts at 40, not 0: 63 dB fills (63 - 40) / 40, about 57 percent. QProgressBar
  // ignores a value outside its range and keeps the one it had.
  ambientGrid->addWidget(Bar(ambient, static_cast<int>(kNx400AmbientBar), 40, 80), 0, 0, 1, 3);
  ambientGrid->addWidget(Label(ambient, static_cast<int>(kNx400AmbientText), QString()), 0, 3);
  ambientGrid->addWidget(Label(ambient, kScaleAmbientLow, QStringLiteral("40 dB")), 1, 0, Qt::AlignLeft);
  ambientGrid->addWidget(Label(ambient, kScaleAmbientHigh, QStringLiteral("80")), 1, 2, Qt::AlignRight);
  ambientGrid->setColumnStretch(1, 1);
  ambientGrid->setColumnMinimumWidth(3, DluX(50));
  middle->addWidget(ambient);
  middle->addStretch(1);
  row->addLayout(middle, 1);

  QWidget* activate = BuildActivateGroup();
  activate->setObjectName(Id(kNx400ActivateGroup));
  if (auto* group = qobject_cast<QGroupBox*>(activate)) ui_text::BindTitle(group, kTextActivate);
  row->addWidget(activate);

  Arrange(top, body, BuildLegends());
  // The small icon 32148 is the program's own picture of the family.
  setWindowIcon(QIcon(QPixmap::fromImage(Nx400Bitmap(kNx400SmallBitmap))));
  // Comes last because it needs the record read above and the fixed sizes of both picture labels.
  MakePictures();

  // A step re-opens through the parent the opener was given.
  if (UpDown() != nullptr) {
    // The parent is looked up at the moment of the step, not captured here, so a later call of the
    // opener with another parent counts. It has to be passed on before StepTo, which does the
    // re-opening.
    UpDown()->onScroll = [this](int position) {
      if (Nx400WindowParent != nullptr && StatusActivations().setStepParent != nullptr) {
        StatusActivations().setStepParent(Nx400WindowParent);
      }
      StepTo(position);
    };
  }
}

void Nx400StatusWindow::MakePictures() {
  // Only the exact type "Orvalent-NX35" gets the compact picture; other types, LN300 among them,
  // get the larger housing.
  const bool compact = platform::FieldText(Record().unitType, sizeof Record().unitType) == "Orvalent-NX35";
  const int bitmap = compact ? kNx35Bitmap : kNx400Bitmap;
  // The small picture is the same for every model, so it is scaled once and then reused, also by
  // windows opened later.
  if (auto* small = Control<QLabel>(kNx400SmallPicture); small != nullptr && g_scaled[0].isNull()) {
    g_scaled[0] = ResizeBitmap(Nx400Bitmap(kNx400SmallBitmap), small->width(), small->height());
  }
  if (auto* small = Control<QLabel>(kNx400SmallPicture)) small->setPixmap(QPixmap::fromImage(g_scaled[0]));
  // unitBitmap_ starts at 0, which is neither picture's number, so the first call in a new window
  // draws the unit even if g_scaled[1] is still filled from an earlier one. After that only a
  // change of model does the work again.
  if (bitmap == unitBitmap_) return;
  unitBitmap_ = bitmap;
  if (auto* unit = Control<QLabel>(kNx400UnitPicture)) {
    g_scaled[1] = ResizeBitmap(Nx400Bitmap(bitmap), unit->width(), unit->height());
    unit->setPixmap(QPixmap::fromImage(g_scaled[1]));
  }
}

// The record is read first because MakePictures chooses by its unit type. The title is not renewed
// here: after a reload for another RTU it still names the type it was set with.
void Nx400StatusWindow::Refresh() {
  ReadSelectedRecord();
  MakePictures();
  LabelFunctionButtons(FunctionButtons());
  RunFormatter(FormatNx400Status);
}

QString Nx400StatusWindow::TitleText() const {
  const std::u16string type = platform::Cp1252ToU16(platform::FieldText(Record().unitType, sizeof Record().unitType));
  return QString::fromUtf16(platform::FormatW(u"%s %s", u_strings[kTextStatusDetail], type).c_str());
}

}  // namespace status_ui

// A handle that belongs to no status window, such as one already closed, yields 0 and the message
// is dropped.
LRESULT Nx400StatusDialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  status_ui::StatusWindow* w = status_ui::StatusWindowForHandle(window);
  return w != nullptr ? w->Handle(msg, wParam, lParam) : 0;
}

void RefreshNx400StatusWindow(HWND window) {
  if (status_ui::StatusWindow* w = status_ui::StatusWindowForHandle(window)) w->Refresh();
}

int32_t ShowNx400DetailWindow(HWND parent) {
  // Noted before the window is created or focused, so the step handler already finds the parent of
  // this call.
  Nx400WindowParent = parent;
  return status_ui::ShowFamilyWindow(StatusFamily::kNx400Detail, parent, [](QWidget* owner) -> status_ui::StatusWindow* {
    return new status_ui::Nx400StatusWindow(owner);
  });
}
