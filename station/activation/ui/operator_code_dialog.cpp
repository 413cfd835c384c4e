#include "station/activation/ui/operator_code_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <string>

#include "station/activation/activate_record.h"
#include "station/core/ui/owner_drawn.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui_strings.h"
#include "station/core/users.h"

using activation_ui::ToU16;
using activation_ui::UiText;

namespace {

constexpr int kWindowIcon = 223;
constexpr int kBandHeight = 50;
constexpr int kTextActivation = 390, kTextPassword = 82, kTextOk = 115, kTextCancel = 6, kTextRequired = 1073;
constexpr int kMaxPassword = 256;
// The dialog's own results; QDialog's 0 (Escape, the close box) is a cancel.
constexpr int kResultAccepted = 100, kResultWrong = 102;

}  // namespace

OperatorCodeDialog::OperatorCodeDialog(uint32_t demoMode, QWidget* parent) : QDialog(parent), demoMode_(demoMode) {
  setObjectName(QStringLiteral("3000"));
  setWindowIcon(StationIcon(kWindowIcon));
  auto* required = new QLabel(UiText(kTextRequired), this);
  required->setObjectName(QStringLiteral("1850"));
  required->setFont(CreateScaledFont(this, "Arial", 50, 0, kFontBold, 0));
  auto* label = new QLabel(UiText(kTextPassword), this);
  label->setObjectName(QStringLiteral("1438"));
  password_ = new QLineEdit(this);
  password_->setObjectName(QStringLiteral("1431"));
  password_->setEchoMode(QLineEdit::Password);
  password_->setMaxLength(kMaxPassword);
  auto* ok = new QPushButton(UiText(kTextOk), this);
  ok->setObjectName(QStringLiteral("1449"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(UiText(kTextCancel), this);
  cancel->setObjectName(QStringLiteral("45"));

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(12, 12, 12, kBandHeight + 8);
  grid->addWidget(required, 0, 0, 1, 3);
  grid->addWidget(label, 1, 0);
  grid->addWidget(password_, 1, 1, 1, 2);
  grid->addWidget(ok, 2, 1);
  grid->addWidget(cancel, 2, 2);
  connect(ok, &QPushButton::clicked, this, [this] { Check(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  password_->setFocus();
}

void OperatorCodeDialog::Check() {
  const std::u16string typed = ToU16(password_->text()).substr(0, kMaxPassword);
  done(CheckUserPassword(CurrentUser.name, typed.c_str()) ? kResultAccepted : kResultWrong);
}

int32_t OperatorCodeDialog::Answer() const {
  if (result() == kResultAccepted) return 0;
  return result() == kResultWrong ? 2 : 1;
}

QColor OperatorCodeDialog::BandColour() const { return demoMode_ == 1 ? QColor(0, 0, 128) : QColor(128, 0, 0); }

void OperatorCodeDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  p.fillRect(QRect(0, height() - kBandHeight, width(), kBandHeight), BandColour());
}

void OperatorCodeDialog::showEvent(QShowEvent* event) {
  setWindowTitle(UiText(kTextActivation) + QLatin1Char(' ') + UiText(kTextPassword));
  QDialog::showEvent(event);
}

int32_t OperatorCodeDialogProc(HWND parent, uint32_t demoMode) {
  OperatorCodeDialog dialog(demoMode, shell::WidgetForHandle(parent));
  dialog.exec();
  return dialog.Answer();
}

void RegisterOperatorCodeDialog() { SetOperatorCodeDialog(&OperatorCodeDialogProc); }
