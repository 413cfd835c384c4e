/*
 * Moves one slot's data between Qt controls and a SirenProgramModel. A command, button press or
 * spin arrow ends in Command or SpinTo, which as a rule calls ReadForm to put the typed text in
 * the model, lets the model act, then calls WriteForm to show the outcome. Window messages come in
 * through Handle and skip ReadForm, so what the model took replaces what was typed. The model
 * holds the state; the controls are just its view.
 */
#include "station/rtuconfig/ui/siren_program_dialog.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/station_globals.h"
#include "station/link/neighbour_services.h"
#include "station/link/read_back_tables.h"
#include "station/rtuconfig/ui/activation_code_dialog.h"
#include "station/rtuconfig/ui/ui_text.h"

namespace {

using rtu_ui::Q;
using rtu_ui::U16;

// The decimal id becomes the object name, so findChild with "5006" returns the unit type label; a
// changed id changes the name that lookups need.
template <typename W>
W* Named(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

// Indexed by the same column number as relay_ and the model's relay texts, so the order here has
// to follow that index.
constexpr const char16_t* kColumnTexts[kRelayColumns] = {u"Initial Off", u"Initial On", u"On", u"Off", u"Total"};

}  // namespace

// Reload has to come before Build, because Build asks the model whether a download is allowed, and
// WriteForm has to follow both, since it needs the model's form and the finished controls.
SirenProgramDialog::SirenProgramDialog(uint32_t rtuNumber, QWidget* parent)
    : LinkWindowDialog(LinkWindow::kProgram, parent), rtu_(rtuNumber) {
  setObjectName(QStringLiteral("9000"));
  Reload();
  Build();
  WriteForm();
  setWindowTitle(QStringLiteral("Program"));
}

// Also runs for WM_USER + 1, so opened_ tells how the latest Open went. SirenProgramDialogProc
// looks at it before the dialog is run.
void SirenProgramDialog::Reload() {
  Publish();
  opened_ = model_.Open(rtu_, hwnd_);
}

void SirenProgramDialog::Build() {
  auto* root = new QVBoxLayout(this);
  const auto command = [this](int id) { Command(id); };
  AddCodeEditorMenu(this, root, model_.DownloadAllowed(), command);

  auto* head = new QGridLayout;
  head->addWidget(new QLabel(QStringLiteral("Unit Type"), this), 0, 0);
  unitType_ = Named(new QLabel(this), kSirenUnitType);
  head->addWidget(unitType_, 0, 1);
  head->addWidget(new QLabel(QStringLiteral("Unit Address"), this), 0, 2);
  address_ = Named(new QLabel(this), kSirenUnitAddress);
  head->addWidget(address_, 0, 3);
  head->addWidget(new QLabel(QStringLiteral("Function Number"), this), 1, 0);
  functionName_ = Named(new QLabel(this), kSirenFunctionName);
  head->addWidget(functionName_, 1, 1);
  head->addWidget(new QLabel(QStringLiteral("Function Entries"), this), 1, 2);
  functionEntries_ = Named(new QLabel(QStringLiteral("6"), this), kSirenFunctionEntries);
  head->addWidget(functionEntries_, 1, 3);
  spin_ = Named(new SirenSlotSpin(this), kSirenSpin);
  spin_->setRange(0, static_cast<int>(kSirenSlots) - 1);
  // SirenSlotSpin hands over the clamped target and leaves its own value alone; the number changes
  // when WriteForm sets it from the model's current index.
  spin_->onStep = [this](int to) { SpinTo(to); };
  head->addWidget(spin_, 2, 0);
  root->addLayout(head);

  auto* codeGroup = new QGroupBox(QStringLiteral("Activation Code"), this);
  codes_ = AddCodeFieldWidgets(codeGroup, new QGridLayout(codeGroup), 4);
  root->addWidget(codeGroup);

  auto* timing = new QGroupBox(QStringLiteral("Relay Timing"), this);
  auto* grid = new QGridLayout(timing);
  grid->addWidget(new QLabel(QStringLiteral("Relay #"), timing), 0, 0);
  for (size_t c = 0; c < kRelayColumns; ++c) {
    grid->addWidget(new QLabel(Q(kColumnTexts[c]), timing), 0, static_cast<int>(c) + 1);
  }
  for (size_t r = 0; r < kRelays; ++r) {
    grid->addWidget(new QLabel(QString::number(r + 1), timing), static_cast<int>(r) + 1, 0);
    for (size_t c = 0; c < kRelayColumns; ++c) {
      // Relay index 2, column 4 gets 9100 + 10 x 2 + 4 = 9124. The factor 10 keeps rows apart as
      // long as there are at most ten columns.
      auto* edit = Named(new QLineEdit(timing), kSirenRelayFirst + static_cast<int>(10 * r + c));
      edit->setMaxLength(static_cast<int>(RelayFieldLimit(c)));
      relay_[r][c] = edit;
      grid->addWidget(edit, static_cast<int>(r) + 1, static_cast<int>(c) + 1);
    }
  }
  // Relay r sits on grid row r + 1, so row 5 is free for these notes only while kRelays is 4 or
  // less.
  grid->addWidget(new QLabel(QStringLiteral("Initial On and Total 0.5 - 32767"), timing), 5, 0, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("On and Off 0.5 - 127"), timing), 5, 3, 1, 3);
  root->addWidget(timing);

  auto* functions = new QGridLayout;
  functions->addWidget(new QLabel(QStringLiteral("Electronic Siren Function"), this), 0, 0);
  sirenFunction_ = Named(new QLineEdit(this), kSirenFunctionField);
  sirenFunction_->setMaxLength(19);
  functions->addWidget(sirenFunction_, 0, 1);
  step_ = Named(new QPushButton(QStringLiteral(">"), this), kSirenStep);
  // A push button in a QDialog is auto-default unless told otherwise, and Enter in a text field
  // would then step the siren function.
  step_->setAutoDefault(false);
  functions->addWidget(step_, 0, 2);
  connect(step_, &QPushButton::clicked, this, [this] { Command(kSirenStep); });
  whelenLabel_ = Named(new QLabel(QString::fromUtf16(u"Whelen\u00AE Function"), this), kSirenWhelenLabel);
  functions->addWidget(whelenLabel_, 1, 0);
  whelen_ = Named(new QComboBox(this), kSirenWhelenList);
  // Items go in table order, so the list's current index is also the index into kWhelenFunctions
  // that the form carries.
  for (const WhelenFunction& f : kWhelenFunctions) whelen_->addItem(QString::fromUtf16(f.text));
  functions->addWidget(whelen_, 1, 1);
  // The priority is carried from and back to the slot but not changed here.
  auto* priorityLabel = Named(new QLabel(QStringLiteral("Priority"), this), kSirenPriorityLabel);
  priority_ = Named(new QComboBox(this), kSirenPriorityList);
  // The texts count from 01 but the form keeps the zero-based index: "01" is priority 0.
  for (size_t n = 1; n <= kSirenSlots; ++n) priority_->addItem(QString::asprintf("%02u", static_cast<unsigned>(n)));
  priorityLabel->hide();
  priority_->hide();
  functions->addWidget(priorityLabel, 2, 0);
  functions->addWidget(priority_, 2, 1);
  root->addLayout(functions);
}

// Writes straight into the model's own form. The siren function is taken over just for an
// electronic siren; for other units the field is disabled and the model's text stays. A hidden
// Whelen list gives -1, the value WriteForm uses for no selection.
void SirenProgramDialog::ReadForm() {
  SirenSlotForm& f = model_.form();
  ReadCodeFields(codes_, f);
  f.eas = U16(codes_.eas->currentText());
  for (size_t r = 0; r < kRelays; ++r) {
    for (size_t c = 0; c < kRelayColumns; ++c) f.relay[r][c] = U16(relay_[r][c]->text());
  }
  if (model_.electronicSiren()) f.sirenFunction = U16(sirenFunction_->text());
  f.priority = priority_->currentIndex();
  f.whelen = model_.whelenVisible() ? whelen_->currentIndex() : -1;
}

void SirenProgramDialog::WriteForm() {
  // Build has not run while this is null, so there are no controls to fill yet.
  if (unitType_ == nullptr) return;
  const SirenSlotForm& f = model_.form();
  unitType_->setText(Q(platform::Cp1252ToU16(model_.unitType())));
  address_->setText(Q(model_.unitAddress()));
  functionName_->setText(Q(f.functionName));
  functionEntries_->setText(QString::number(f.functionCount));
  ShowCodeFields(codes_, f);
  for (size_t r = 0; r < kRelays; ++r) {
    for (size_t c = 0; c < kRelayColumns; ++c) relay_[r][c]->setText(Q(f.relay[r][c]));
  }
  sirenFunction_->setText(Q(f.sirenFunction));
  sirenFunction_->setEnabled(model_.electronicSiren());
  step_->setEnabled(model_.stepEnabled());
  priority_->setCurrentIndex(f.priority);
  const bool whelen = model_.whelenVisible();
  whelenLabel_->setVisible(whelen);
  whelen_->setVisible(whelen);
  whelen_->setCurrentIndex(whelen ? f.whelen : -1);
  // The new value comes from the model, so the spin's change signals are held back. setValue does
  // not pass through stepBy either, so onStep is not called again.
  const QSignalBlocker quiet(spin_);
  spin_->setValue(static_cast<int>(model_.currentIndex()));
}

// The typed text is read before Spin, while the model still stands on the slot it belongs to.
// WriteForm then shows the slot the model is really on, whether or not it moved.
void SirenProgramDialog::SpinTo(int index) {
  ReadForm();
  model_.Spin(index);
  WriteForm();
}

void SirenProgramDialog::Command(int id) {
  switch (id) {
    case kSirenStep:
      ReadForm();
      model_.StepSirenFunction();
      WriteForm();
      return;
    case kCodeEditorDownload:
      ReadForm();
      // The slots themselves come later, with kReadBackMessage; this shows just the state the
      // request left in the model.
      if (model_.DownloadFromRtu()) WriteForm();
      return;
    case kCodeEditorDelete:
      ReadForm();
      model_.Delete();
      WriteForm();
      return;
    case kCodeEditorDeleteAll:
      ReadForm();
      if (model_.DeleteAll()) WriteForm();
      return;
    case kCodeEditorSave:
      ReadForm();
      if (model_.Save() == SirenProgramModel::SaveResult::kSaved) {
        Finish(1);
      } else {
        WriteForm();  // emptied relay times show as such
      }
      return;
    case kCodeEditorQuit:
      if (model_.ConfirmQuit()) Finish(0);
      return;
    default:
      return;
  }
}

// Returns 1 for a message it acted on and 0 otherwise. A finished dialog ignores reloads and
// read-backs, and so does one whose model declines the slots in lParam. WM_CLOSE gives 1 even when
// the operator chooses to stay.
LRESULT SirenProgramDialog::Handle(UINT msg, WPARAM, LPARAM lParam) {
  switch (msg) {
    case WM_USER + 1:  // the record changed: reload, dropping unsaved edits
      if (finished()) return 0;
      Reload();
      WriteForm();
      return 1;
    case kReadBackMessage:
      if (finished() || !model_.TakeReadBack(reinterpret_cast<const SirenSlot*>(lParam))) return 0;
      WriteForm();
      return 1;
    case WM_CLOSE:
      Quit();
      return 1;
    default:
      return 0;
  }
}

void SirenProgramDialog::Quit() { Command(kCodeEditorQuit); }

// SelectedRtu counts from zero and unit numbers from one, so 2 opens unit 3. A record that did not
// open gives 0, the same result as quitting.
int SirenProgramDialogProc(QWidget* parent) {
  SirenProgramDialog dialog(SelectedRtu + 1, parent);
  if (!dialog.opened()) return 0;
  return dialog.exec();
}
