/*
 * Builds the NXBRU status window on the shared StatusWindow frame, with two lists side by side
 * between the header and the group of function buttons. ShowNxbruStatusWindow notes the parent and
 * hands ShowFamilyWindow a factory for the dialog. The constructor lays out the controls and draws
 * the pictures once; readings arrive through Refresh, which reads the selected record and runs
 * FormatNxbruStatus.
 */
#include "station/speakers/ui/nxbru_status_window.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "station/controllers/ui/family_status_windows.h"
#include "station/rtuconfig/ui/bitmap_resize.h"
#include "station/speakers/nxbru_status.h"

HWND NxbruParentWindow = nullptr;

namespace status_ui {
namespace {

constexpr int kCornerBitmap = 308;
constexpr int kUnitBitmap = 383;

StatusWindowLook NxbruLook() {
  StatusWindowLook look;
  look.family = StatusFamily::kNxbru;
  look.titleSlot = kNxbruTitle;
  look.legendRed = kLegendRedDark;
  look.widthDlu = 697;
  look.heightDlu = 369;
  look.smallIcon = kNxbruSmallIcon;
  return look;
}

// The window's two pictures, drawn: the family's mark (a speaker) and the
// unit (a box with its sixteen inputs and four outputs).
QImage BitmapResource(int resource) {
  // Only the corner picture is tested for; any other number yields the unit picture, so the result
  // is never chosen as null.
  if (resource == kCornerBitmap) {
    QImage image(30, 26, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2f, 0x4f, 0x8f));
    p.setPen(Qt::NoPen);
    p.drawRect(4, 9, 7, 8);
    p.drawPolygon(QPolygon({QPoint(11, 9), QPoint(20, 3), QPoint(20, 23), QPoint(11, 17)}));
    p.setPen(QPen(QColor(0x2f, 0x4f, 0x8f), 2));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree from three o'clock: the arc starts at -60
    // degrees and sweeps 120, which leaves a sound wave open towards the cone.
    p.drawArc(18, 7, 8, 12, -60 * 16, 120 * 16);
    return image;
  }
  QImage image(196, 112, QImage::Format_RGB32);
  image.fill(QColor(0xf0, 0xf0, 0xf0));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 2));
  p.setBrush(QColor(0xd8, 0xdc, 0xe0));
  p.drawRoundedRect(8, 8, 180, 96, 8, 8);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 16; ++i) {
    p.setBrush(QColor(0x41, 0x69, 0xe1));
    // Two rows of eight: i = 9 gives column 1 and row 1, so its centre is at (42, 48).
    p.drawEllipse(QPoint(22 + (i % 8) * 20, 30 + (i / 8) * 18), 5, 5);
  }
  for (int k = 0; k < 4; ++k) {
    p.setBrush(QColor(0xb2, 0x22, 0x22));
    p.drawRect(40 + k * 32, 76, 18, 14);
  }
  return image;
}

}  // namespace

NxbruStatusDialog::NxbruStatusDialog(QWidget* parent) : StatusWindow(NxbruLook(), parent) {
  QWidget* header = BuildHeader();
  auto* top = new QWidget(this);
  auto* topRow = new QHBoxLayout(top);
  topRow->setContentsMargins(0, 0, 0, 0);
  auto* corner = new QLabel(top);
  corner->setObjectName(QString::number(kNxbruCornerPicture));
  // The size must be fixed before ShowPicture runs below, because the picture is scaled to the
  // label's current width and height.
  corner->setFixedSize(DluX(15), DluY(13));
  topRow->addWidget(corner, 0, Qt::AlignTop);
  topRow->addWidget(header, 1);
  auto* unit = new QLabel(top);
  unit->setObjectName(QString::number(kNxbruUnitPicture));
  unit->setFixedSize(DluX(98), DluY(56));
  topRow->addWidget(unit, 0, Qt::AlignTop);
  ShowPicture(corner, kCornerBitmap);
  ShowPicture(unit, kUnitBitmap);

  auto* body = new QWidget(this);
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  // Both lists share these columns, so a change here applies to the two alike.
  const std::vector<std::pair<int, int>> columns = {{85, 115}, {170, 115}, {1034, -1}};
  row->addWidget(BuildList(static_cast<int>(kStatusList), DluX(257), DluY(246), columns), 0, Qt::AlignTop);
  row->addWidget(BuildList(static_cast<int>(kNxbruIoList), DluX(257), DluY(246), columns), 0, Qt::AlignTop);
  QWidget* group = BuildActivateGroup();
  group->setObjectName(QString::number(kNxbruActivateGroup));
  row->addWidget(group, 1);
  Arrange(top, body, BuildLegends());
}

void NxbruStatusDialog::ShowPicture(QLabel* label, int resource) {
  const QImage scaled = ResizeBitmap(BitmapResource(resource), label->width(), label->height());
  // If scaling gives no image, the label keeps what it showed before.
  if (!scaled.isNull()) label->setPixmap(QPixmap::fromImage(scaled));
}

// The record is read before the buttons and lists are renewed. The pictures are left alone, since
// they are the same for every record.
void NxbruStatusDialog::Refresh() {
  ReadSelectedRecord();
  LabelFunctionButtons(FunctionButtons());
  RunFormatter(FormatNxbruStatus);
}

}  // namespace status_ui

HWND NxbruStatusWindow() { return StatusWindowHandle(StatusFamily::kNxbru); }

// Returns 0 without handling the message when the handle belongs to no status window.
LRESULT NxbruStatusDialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  status_ui::StatusWindow* w = status_ui::StatusWindowForHandle(window);
  return w != nullptr ? w->Handle(msg, wParam, lParam) : 0;
}

void RefreshNxbruStatusWindow(HWND window) {
  if (status_ui::StatusWindow* w = status_ui::StatusWindowForHandle(window)) w->Refresh();
}

int32_t ShowNxbruStatusWindow(HWND parent) {
  NxbruParentWindow = parent;
  return status_ui::ShowFamilyWindow(StatusFamily::kNxbru, parent, [](QWidget* owner) -> status_ui::StatusWindow* {
    return new status_ui::NxbruStatusDialog(owner);
  });
}
