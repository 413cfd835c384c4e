/*
 * Edits a copy of one code-name row in three line edits. OK runs accept(), which closes only after
 * TakeRow() has passed the times and copied the edits into row_; the close box and Escape run
 * reject(), which asks first. RunCodeNameDialog wraps this in a modal loop and writes the caller's
 * row only after an accepted close.
 */
#include "station/activation/ui/code_name_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui_strings.h"

using activation_ui::FromU16;
using activation_ui::ToU16;
using activation_ui::UiText;

namespace {

// A minutes column shows in its edit only when its value is above 0.
QString MinutesShown(const std::u16string& text) {
  // A column of "0.00" opens as an empty edit, while "1.50" is shown with its text unchanged.
  return platform::ParseDouble(platform::U16ToCp1252(text)) > 0 ? FromU16(text) : QString();
}

}  // namespace

CodeNameDialog::CodeNameDialog(const CodeNameRow& row, QWidget* parent) : QDialog(parent), row_(row) {
  setWindowTitle(UiText(118));
  name_ = new QLineEdit(FromU16(row.name), this);
  name_->setMaxLength(255);
  duration_ = new QLineEdit(MinutesShown(row.duration), this);
  duration_->setMaxLength(6);
  interval_ = new QLineEdit(MinutesShown(row.interval), this);
  interval_->setMaxLength(6);
  auto* ok = new QPushButton(UiText(115), this);
  ok->setDefault(true);

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(UiText(85), this), 0, 0);
  grid->addWidget(name_, 0, 1, 1, 2);
  grid->addWidget(new QLabel(UiText(116), this), 1, 0);
  grid->addWidget(duration_, 1, 1);
  grid->addWidget(new QLabel(UiText(873), this), 1, 2);
  grid->addWidget(new QLabel(UiText(1065), this), 2, 0);
  grid->addWidget(interval_, 2, 1);
  grid->addWidget(new QLabel(UiText(873), this), 2, 2);
  grid->addWidget(ok, 3, 2);
  connect(ok, &QPushButton::clicked, this, [this] { accept(); });
}

bool CodeNameDialog::TakeRow() {
  const std::u16string duration = ToU16(duration_->text());
  const std::u16string interval = ToU16(interval_->text());
  // A nonzero result is itself the u_strings slot of the message to show. Both times are checked
  // before row_ is touched, so a refusal leaves the old row whole and the dialog open.
  const int refusal = CheckCodeNameTimes(duration, interval);
  if (refusal != 0) {
    platform::MessageBoxU16(nullptr, u_strings[refusal], u_strings[32], MB_OK | MB_ICONERROR);
    return false;
  }
  row_.name = ToU16(name_->text());
  row_.duration = duration;
  row_.interval = interval;
  return true;
}

void CodeNameDialog::accept() {
  if (!TakeRow()) return;
  // Set before the base class closes the dialog, so that a reject() arriving during the close does
  // not ask about lost changes.
  closing_ = true;
  QDialog::accept();
}

// The close box and Escape: the edits are dropped after the operator agrees.
void CodeNameDialog::reject() {
  if (!closing_ && platform::MessageBoxU16(nullptr, u_strings[114], u_strings[30], MB_OKCANCEL) != IDOK) return;
  closing_ = true;
  QDialog::reject();
}

bool RunCodeNameDialog(QWidget* parent, CodeNameRow& row) {
  CodeNameDialog dialog(row, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  row = dialog.Row();
  return true;
}
