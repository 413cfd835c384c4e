#include "station/speakers/ui/orvalent_status_window.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "station/controllers/ui/dunmeric_status_panels.h"
#include "station/controllers/ui/family_status_windows.h"
#include "station/controllers/ui/status_window.h"
#include "station/controllers/voice_siren_window_rules.h"
#include "station/speakers/orvalent_status_format.h"

HWND OrvalentWindowParent = nullptr;

namespace orvalent_ui {
namespace {

using status_ui::DluX;
using status_ui::DluY;

// The two pictures: a drawing of the unit and of its horn speaker, scaled to
// the picture's size.
QPixmap UnitPicture(QSize size, bool speaker) {
  QPixmap picture(size);
  picture.fill(QColor(236, 236, 236));
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(4, 4, size.width() - 8, size.height() - 8);
  if (speaker) {
    QPolygonF horn;
    horn << QPointF(r.left(), r.center().y() - r.height() * 0.15) << QPointF(r.center().x(), r.top())
         << QPointF(r.center().x(), r.bottom()) << QPointF(r.left(), r.center().y() + r.height() * 0.15);
    p.setBrush(QColor(90, 90, 100));
    p.drawPolygon(horn);
    p.setPen(QPen(QColor(46, 65, 233), 2));
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
      const double w = r.width() * 0.12 * i;
      p.drawArc(QRectF(r.center().x() - w, r.center().y() - w, 2 * w, 2 * w), -50 * 16, 100 * 16);
    }
  } else {
    p.setBrush(QColor(200, 200, 205));
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.drawRoundedRect(r, 6, 6);
    p.setBrush(QColor(40, 40, 40));
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 5; ++col) {
        p.drawEllipse(QPointF(r.left() + r.width() * (col + 1) / 6.0, r.top() + r.height() * (row + 1) / 8.0), 2, 2);
      }
    }
    p.setBrush(QColor(73, 200, 6));
    p.drawEllipse(QPointF(r.center().x(), r.bottom() - r.height() * 0.15), 4, 4);
  }
  return picture;
}

QLabel* Picture(QWidget* parent, int id, QSize size, bool speaker) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::number(id));
  label->setFixedSize(size);
  label->setPixmap(UnitPicture(size, speaker));
  return label;
}

class Window : public status_ui::StatusWindow {
 public:
  explicit Window(QWidget* parent) : StatusWindow(Look(), parent) {
    QWidget* header = BuildHeader();
    auto* body = new QWidget(this);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    QTreeWidget* list = BuildList(static_cast<int>(kStatusList), DluX(300), DluY(285),
                                  {{85, 120}, {170, 130}, {1034, -1}});
    list->header()->setSectionsClickable(false);
    row->addWidget(list, 0, Qt::AlignTop);

    auto* side = new QVBoxLayout;
    QWidget* activate = BuildActivateGroup();
    activate->setObjectName(QString::number(kActivateGroup));
    static_cast<QGroupBox*>(activate)->setTitle(QStringLiteral("Activate"));
    side->addWidget(activate);
    QGroupBox* ambient = dunmeric_ui::BuildAmbientGroup(body);
    Rename(ambient, kAmbientScaleLow, kScaleLow, "40 dB");
    Rename(ambient, kAmbientScaleHigh, kScaleHigh, "80");
    side->addWidget(ambient);
    auto* pictures = new QHBoxLayout;
    pictures->addWidget(Picture(body, kUnitPicture, QSize(DluX(60), DluY(60)), false));
    pictures->addWidget(Picture(body, kSpeakerPicture, QSize(DluX(60), DluY(60)), true));
    side->addLayout(pictures);
    side->addStretch(1);
    row->addLayout(side, 1);
    Arrange(header, body, BuildLegends());
  }

  void Refresh() override {
    ReadSelectedRecord();
    LabelFunctionButtons(FunctionButtons());
    RunFormatter(FormatOrvalentStatus);
  }
  HWND StepParent() const override { return OrvalentWindowParent; }

 private:
  static status_ui::StatusWindowLook Look() {
    status_ui::StatusWindowLook look;
    look.family = StatusFamily::kOrvalent;
    look.titleSlot = kTitleSlot;
    look.legendRed = status_ui::kLegendRedBright;
    look.widthDlu = 441;
    look.heightDlu = 375;
    look.smallIcon = 32148;
    return look;
  }
  static void Rename(QWidget* group, uint32_t from, int to, const char* text) {
    if (auto* label = group->findChild<QLabel*>(QString::number(from))) {
      label->setObjectName(QString::number(to));
      label->setText(QString::fromLatin1(text));
    }
  }
};

}  // namespace
}  // namespace orvalent_ui

int32_t ShowOrvalentStatusWindow(HWND parent) {
  OrvalentWindowParent = parent;
  return status_ui::ShowFamilyWindow(StatusFamily::kOrvalent, parent, [](QWidget* owner) {
    return static_cast<status_ui::StatusWindow*>(new orvalent_ui::Window(owner));
  });
}

HWND OrvalentStatusWindowHandle() {
  status_ui::StatusWindow* open = status_ui::OpenFamilyWindow(StatusFamily::kOrvalent);
  return open != nullptr ? open->handle() : nullptr;
}

LRESULT OrvalentStatusDialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  status_ui::StatusWindow* w = status_ui::StatusWindowForHandle(window);
  return w != nullptr ? w->Handle(msg, wParam, lParam) : 0;
}

void RefreshOrvalentStatusWindow(HWND window) {
  if (status_ui::StatusWindow* w = status_ui::StatusWindowForHandle(window)) w->Refresh();
}
