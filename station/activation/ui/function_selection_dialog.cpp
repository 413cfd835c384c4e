/*
 * Runs a modal dialog that sends one function to one RTU. The constructor reads the RTU by its
 * actual number to decide which functions are listed, but keeps its virtual number for addressing.
 * Choose sets the code and, for wave files and speech, the text; Send turns both into an
 * activation record and passes it on. Send does nothing until Choose has set a code.
 */
#include "station/activation/ui/function_selection_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <string>

#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/function_codes.h"
#include "station/activation/side_output_services.h"
#include "station/activation/site_numbers.h"
#include "station/audio/ui/voice_dialogs.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui_strings.h"
#include "station/link/link_records.h"

using activation_ui::FromU16;
using activation_ui::ToU16;
using activation_ui::UiText;

namespace {

// Falls back to a zeroed record when no settings are active, so callers can always dereference the
// result.
const BaseRecord& Settings() {
  static const BaseRecord empty{};
  return ActiveSettings != nullptr ? *ActiveSettings : empty;
}

}  // namespace

FunctionSelectionDialog::FunctionSelectionDialog(uint32_t rtuNumber, QWidget* parent)
    : QDialog(parent) {
  handle_ = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  virtual_ = VirtualSiteNumberOf(rtuNumber);
  auto rec = std::make_unique<RtuRecord>();
  std::string unitType;
  // A failed read leaves the unit type empty, and the name count is then taken for an empty type.
  if (ReadRtu(rtuNumber, *rec)) unitType = platform::FieldText(rec->unitType, sizeof rec->unitType);

  setWindowTitle(FromU16(platform::FormatW(u"%s %s", u_strings[144], u_strings[145])));
  list_ = new QComboBox(this);
  choices_ = FunctionChoices(Settings(), FunctionNameCount(unitType));
  // Items go in with the order of choices_, so a combo index is also an index into choices_.
  for (const auto& choice : choices_) list_->addItem(FromU16(choice.text));
  // A combo box selects its first item by itself; clearing that makes the operator pick one before
  // Send is enabled.
  list_->setCurrentIndex(-1);
  text_ = new QLineEdit(this);
  text_->setEnabled(false);
  send_ = new QPushButton(UiText(241), this);
  send_->setEnabled(false);
  auto* quit = new QPushButton(UiText(6), this);

  auto* grid = new QGridLayout(this);
  grid->addWidget(list_, 0, 0, 1, 2);
  grid->addWidget(text_, 1, 0, 1, 2);
  grid->addWidget(send_, 2, 0);
  grid->addWidget(quit, 2, 1);
  // The activated signal comes from user choices only, so filling the list or clearing the index
  // above never runs Choose.
  connect(list_, &QComboBox::activated, this, [this](int i) { Choose(i); });
  connect(send_, &QPushButton::clicked, this, [this] { Send(); });
  connect(quit, &QPushButton::clicked, this, [this] { done(0); });
}

FunctionSelectionDialog::~FunctionSelectionDialog() { platform::DestroyWindowHandle(handle_); }

void FunctionSelectionDialog::Choose(int index) {
  if (index < 0 || index >= static_cast<int>(choices_.size())) return;
  code_ = choices_[static_cast<size_t>(index)].code;
  send_->setEnabled(true);
  // Text and path of an earlier choice are dropped first, so they cannot travel with the new code.
  text_->clear();
  text_->setEnabled(false);
  chosenPath_.clear();
  if (code_ == kCodeWaveFile) {
    std::string path = MediaFolder;
    if (platform::ChooseFile(handle_, false, UiText(142).toStdU16String(), u"Wave Files (*.wav)|*.wav", path)) {
      chosenPath_ = path;
      text_->setText(QString::fromUtf8(path.c_str()));
      text_->setEnabled(true);
    }
  } else if (code_ == kCodeTextToSpeech) {
    char16_t speech[2048] = {};
    if (RunTtsTextDialog(handle_, speech, sizeof speech)) {
      text_->setText(QString::fromUtf16(speech));
      text_->setEnabled(true);
    }
  }
}

void FunctionSelectionDialog::Send() {
  if (code_ == 0) return;
  // The record takes the text field. The chosen path's bytes go into it as
  // they are, unless the operator edited the path.
  std::u16string text = ToU16(text_->text());
  if (code_ == kCodeWaveFile) {
    // The field shows the path decoded as UTF-8, which can lose bytes; comparing against the same
    // decoding tells an untouched path from an edited one.
    const bool edited = text_->text() != QString::fromUtf8(chosenPath_.c_str());
    text = platform::Cp1252ToU16(edited ? text_->text().toStdString() : chosenPath_);
  }
  const auto rec = std::make_unique<ActivationRecord>(BuildQuickActivation(Settings(), code_, virtual_, text));
  SendQuickActivation(handle_, *rec);
  done(1);
}

int RunFunctionSelectionDialog(QWidget* parent, uint32_t rtuNumber) {
  FunctionSelectionDialog dialog(rtuNumber, parent);
  return dialog.exec();
}
