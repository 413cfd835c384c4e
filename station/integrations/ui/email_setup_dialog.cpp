/*
 * Edits the e-mail alarm settings: the recipients, the SMTP or MAPI mode, the server account and
 * the filter of events and alarms that are reported. The constructor builds the controls, loads an
 * EmailSetupForm and fills them, and the dialog counts as opened only if the load succeeded. While
 * it is open, changes live in the controls alone. Save gathers them into a new form for
 * SaveEmailSetup, and Quit drops them after a question. The filter rows and the combo boxes are
 * read back by position, so their order must agree between Build, Fill and Collected.
 */
#include "station/integrations/ui/email_setup_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/integrations/ui/setup_dialog_parts.h"
#include "station/logs/event_filter.h"

namespace {

using namespace integrations_ui;
using namespace email_setup;

// Indexes into the UI string table u_strings, used for labels and message boxes alike. They have
// to follow that table's order.
constexpr int kTextQuit = 6, kTextSystemAlarm = 24, kTextWarning = 30, kTextError = 32, kTextMode = 64;
constexpr int kTextPassword = 82, kTextPortNumber = 83, kTextTitle = 105, kTextSave = 107;
constexpr int kTextChangesNotSaved = 114, kTextAdd = 189, kTextNone = 275, kTextDelete = 303;
constexpr int kTextMessageFilter = 387, kTextClearAll = 388, kTextMaximumExceeded = 433, kTextSelectAll = 462;
constexpr int kTextEmailList = 463, kTextEmailAddress = 464, kTextSmtpServer = 465, kTextUsername = 466;
constexpr int kTextResend = 468, kTextNoRepeat = 469, kTextFromEmail = 470, kTextInvalidAddress = 471;
constexpr int kTextSecurity = 1031, kTextAuthentication = 1032, kTextOutgoing = 1033;

}  // namespace

EmailSetupDialog::EmailSetupDialog(QWidget* parent) : QuitRoutedDialog(parent) {
  handle_ = shell::CreateWidgetHandle(this);
  setObjectName("147");
  setWindowTitle(UiText(kTextTitle));
  Build();
  EmailSetupForm form;
  // Returning here leaves the controls unfilled and opened_ unset, which keeps
  // EmailSetupDialogProc from showing the dialog.
  if (LoadEmailSetup(form) != EmailSetupResult::kDone) return;  // "File error" is logged
  Fill(form);
  // Called directly because Fill raises no change signal when the loaded mode is the one already
  // selected.
  ApplyMode();
  opened_ = true;
}

EmailSetupDialog::~EmailSetupDialog() { shell::DestroyWidgetHandle(handle_); }

LRESULT EmailSetupDialog::Handle(UINT msg, WPARAM, LPARAM) {
  if (msg == WM_CLOSE) {
    // A close message goes through the same question as the Quit button.
    Quit();
    return 1;
  }
  return 0;
}

void EmailSetupDialog::Build() {
  auto label = [](int id, int text, QWidget* parent) { return Named(new QLabel(UiText(text), parent), id); };
  auto edit = [](int id, QWidget* parent) { return Named(new QLineEdit(parent), id); };
  auto button = [this](int id, int text) {
    auto* b = Named(new QPushButton(UiText(text), this), id);
    // Keeps Enter, for instance after typing an address, from pressing a button by itself.
    b->setAutoDefault(false);
    return b;
  };

  auto* left = new QVBoxLayout;
  left->addWidget(label(kListLabel, kTextEmailList, this));
  list_ = Named(new QListWidget(this), kList);
  left->addWidget(list_, 1);
  left->addWidget(label(kAddressLabel, kTextEmailAddress, this));
  auto* address = edit(kAddress, this);
  address->setMaxLength(static_cast<int>(kMaxEmailAddressLength));
  left->addWidget(address);
  auto* listButtons = new QHBoxLayout;
  listButtons->addWidget(button(kAdd, kTextAdd));
  listButtons->addWidget(button(kDelete, kTextDelete));
  left->addLayout(listButtons);
  left->addWidget(label(kModeLabel, kTextMode, this));
  mode_ = Named(new QComboBox(this), kMode);
  // The mode is tested by position elsewhere: 0 is SMTP and 1 is MAPI.
  mode_->addItems({"SMTP", "MAPI (Outlook)"});
  left->addWidget(mode_);

  auto* group = Named(new QGroupBox(UiText(kTextOutgoing), this), kSmtpGroup);
  auto* grid = new QGridLayout(group);
  int row = 0;
  // Puts a label and its field on one grid row and then moves row on. It captures row by
  // reference, so the authentication box, which is added without it, has to advance row itself.
  auto pair = [&](int labelId, int text, QWidget* field) {
    grid->addWidget(label(labelId, text, group), row, 0);
    grid->addWidget(field, row++, 1);
  };
  auto* server = edit(kServer, group);
  server->setMaxLength(255);
  pair(kServerLabel, kTextSmtpServer, server);
  auto* port = edit(kPort, group);
  port->setMaxLength(5);
  // Admits an empty field or up to five digits. It restricts the characters, not the range of the
  // port number.
  port->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), port));
  pair(kPortLabel, kTextPortNumber, port);
  auto* security = Named(new QComboBox(group), kSecurity);
  // The position is stored as the form's security number: 0 for none, 1 for TLS and 2 for SSL.
  security->addItems({UiText(kTextNone), "TLS", "SSL"});
  pair(kSecurityLabel, kTextSecurity, security);
  grid->addWidget(Named(new QCheckBox(UiText(kTextAuthentication), group), kAuthentication), row++, 0, 1, 2);
  auto* user = edit(kUser, group);
  user->setMaxLength(49);
  pair(kUserLabel, kTextUsername, user);
  auto* password = edit(kPassword, group);
  password->setEchoMode(QLineEdit::Password);
  // The limit is taken from the secret store, so the field takes no password longer than the
  // store's own maximum.
  password->setMaxLength(static_cast<int>(MaxSettingsSecretLength(SettingsSecret::kSmtpPassword)));
  pair(kPasswordLabel, kTextPassword, password);
  auto* from = edit(kFrom, group);
  from->setMaxLength(255);
  pair(kFromLabel, kTextFromEmail, from);
  left->addWidget(group);

  auto* right = new QVBoxLayout;
  right->addWidget(label(kFilterLabel, kTextMessageFilter, this));
  filter_ = integrations_ui::MakeMessageFilterList(this, kFilter, UiText(kTextSelectAll), UiText(kTextClearAll));
  right->addWidget(filter_, 1);
  // Both buttons are children of the dialog itself, which makes them one exclusive pair.
  right->addWidget(Named(new QRadioButton(UiText(kTextNoRepeat), this), kNoRepeat));
  right->addWidget(Named(new QRadioButton(UiText(kTextResend), this), kRepeat));

  auto* closing = new QHBoxLayout;
  closing->addStretch(1);
  closing->addWidget(button(kSave, kTextSave));
  closing->addWidget(button(kQuit, kTextQuit));

  auto* top = new QGridLayout(this);
  top->addLayout(left, 0, 0);
  top->addLayout(right, 0, 1);
  top->addLayout(closing, 1, 0, 1, 2);

  connect(Control<QPushButton>(kAdd), &QPushButton::clicked, this, [this] { Add(); });
  connect(Control<QPushButton>(kDelete), &QPushButton::clicked, this, [this] { Delete(); });
  connect(Control<QPushButton>(kSave), &QPushButton::clicked, this, [this] { Save(); });
  connect(Control<QPushButton>(kQuit), &QPushButton::clicked, this, [this] { Quit(); });
  // A double click removes the recipient at once, with no question. The file changes only on Save.
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { Delete(); });
  connect(mode_, &QComboBox::currentIndexChanged, this, [this] { ApplyMode(); });
}

void EmailSetupDialog::Fill(const EmailSetupForm& form) {
  for (const std::string& to : form.recipients) list_->addItem(FromCp(to));
  Control<QLineEdit>(kFrom)->setText(FromCp(form.from));
  // The event rows must come first and number exactly kEventFilterItemCount, with the alarm rows
  // behind them. Collected relies on this to tell the two kinds apart.
  for (size_t i = 0; i < kEventFilterItemCount; ++i) {
    const std::u16string text = EventFilterItemText(i);
    integrations_ui::AddMessageFilterItem(filter_, QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())),
                                          form.filter[i]);
  }
  for (size_t i = 0; i < form.alarms.size(); ++i) {
    // Alarms are labelled from 1, so alarms[0] appears as number 1.
    integrations_ui::AddMessageFilterItem(filter_, QString("%1 %2").arg(UiText(kTextSystemAlarm)).arg(i + 1),
                                          form.alarms[i]);
  }
  integrations_ui::SizeMessageFilterColumns(filter_);
  Control<QLineEdit>(kServer)->setText(FromCp(form.server));
  Control<QLineEdit>(kUser)->setText(FromCp(form.user));
  Control<QLineEdit>(kPassword)->setText(FromCp(form.password));
  Control<QRadioButton>(form.noRepeat ? kNoRepeat : kRepeat)->setChecked(true);
  // Cuts a longer stored port to the five characters the field takes; a shorter or empty one
  // passes unchanged.
  Control<QLineEdit>(kPort)->setText(FromCp(form.port.substr(0, 5)));
  Control<QCheckBox>(kAuthentication)->setChecked(form.authentication);
  Control<QComboBox>(kSecurity)->setCurrentIndex(static_cast<int>(form.security));
  // Switching to MAPI here already runs ApplyMode through the connected signal.
  mode_->setCurrentIndex(form.mapi ? 1 : 0);
}

// Builds the form from nothing but the controls, so a setting that has no control would come out
// at its default.
EmailSetupForm EmailSetupDialog::Collected() const {
  EmailSetupForm form;
  for (int i = 0; i < list_->count(); ++i) form.recipients.push_back(ToCp(list_->item(i)->text()));
  form.from = ToCp(Control<QLineEdit>(kFrom)->text());
  form.server = ToCp(Control<QLineEdit>(kServer)->text());
  form.port = ToCp(Control<QLineEdit>(kPort)->text());
  form.user = ToCp(Control<QLineEdit>(kUser)->text());
  form.password = ToCp(Control<QLineEdit>(kPassword)->text());
  form.authentication = Control<QCheckBox>(kAuthentication)->isChecked();
  // A combo box without a selection reports -1, which as an unsigned number would be 4294967295.
  // It is raised to 0, the entry for no security.
  form.security = static_cast<uint32_t>(std::max(0, Control<QComboBox>(kSecurity)->currentIndex()));
  form.mapi = mode_->currentIndex() == 1;
  for (int i = 0; i < filter_->topLevelItemCount(); ++i) {
    const bool on = filter_->topLevelItem(i)->checkState(0) == Qt::Checked;
    // Rows below kEventFilterItemCount set the fixed event flags. Each later row appends one alarm
    // flag, so the row at kEventFilterItemCount becomes alarms[0].
    if (static_cast<size_t>(i) < kEventFilterItemCount) {
      form.filter[static_cast<size_t>(i)] = on;
    } else {
      form.alarms.push_back(on);
    }
  }
  form.noRepeat = Control<QRadioButton>(kNoRepeat)->isChecked();
  return form;
}

void EmailSetupDialog::Error(int textSlot) const {
  platform::MessageBoxU16(handle_, u_strings[textSlot], u_strings[kTextError], MB_OK | MB_ICONEXCLAMATION);
}

// A refused address stays in the field for correction; it is cleared only once it has been added.
void EmailSetupDialog::Add() {
  const std::string address = ToCp(Control<QLineEdit>(kAddress)->text());
  switch (CheckNewEmailAddress(static_cast<size_t>(list_->count()), address)) {
    case AddressCheck::kMaximumExceeded: return Error(kTextMaximumExceeded);
    case AddressCheck::kInvalid: return Error(kTextInvalidAddress);
    case AddressCheck::kAccepted: break;
  }
  // The insert position is worked out from the list as displayed, so the addresses are read back
  // from the widget and converted first.
  std::vector<std::string> listed;
  for (int i = 0; i < list_->count(); ++i) listed.push_back(ToCp(list_->item(i)->text()));
  list_->insertItem(static_cast<int>(EmailListPosition(listed, address)), FromCp(address));
  Control<QLineEdit>(kAddress)->clear();
}

void EmailSetupDialog::Delete() {
  const int row = list_->currentRow();
  // The list can have a current row that is not selected, so both are checked before anything is
  // removed.
  if (row < 0 || list_->selectedItems().isEmpty()) return;
  // takeItem gives up the list's ownership of the item, so it has to be deleted here.
  delete list_->takeItem(row);
}

void EmailSetupDialog::ApplyMode() {
  // Any position other than 1 counts as SMTP, matching the test in Collected.
  const bool smtp = mode_->currentIndex() != 1;
  for (int id : {kServerLabel, kServer, kPortLabel, kPort, kSecurityLabel, kSecurity, kAuthentication, kUserLabel,
                 kUser, kPasswordLabel, kPassword, kFromLabel, kFrom}) {
    // Disabled fields keep their text, so Collected still returns the server settings while MAPI
    // is selected and a save hands them on.
    if (QWidget* w = Control<QWidget>(id)) w->setEnabled(smtp);
  }
}

void EmailSetupDialog::TickAll(bool on) { integrations_ui::TickAllFilterItems(filter_, on); }

void EmailSetupDialog::Save() {
  // A password that cannot be protected leaves the dialog open with the entries intact. The other
  // two results both close it with 1, so the result code does not tell them apart.
  switch (SaveEmailSetup(Collected())) {
    case EmailSetupResult::kPasswordNotProtected:
      platform::MessageBoxU16(handle_, kPasswordNotProtected, u_strings[kTextError], MB_OK | MB_ICONSTOP);
      return;  // stays open: nothing was saved
    case EmailSetupResult::kFileError:  // logged; closes without writing the settings
    case EmailSetupResult::kDone: done(1); return;
  }
}

// Asks even when nothing was changed. Any answer but OK returns to the dialog with the entries as
// they were.
void EmailSetupDialog::Quit() {
  if (platform::MessageBoxU16(handle_, u_strings[kTextChangesNotSaved], u_strings[kTextWarning],
                              MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK) {
    done(0);
  }
}

void EmailSetupDialogProc(HWND owner) {
  EmailSetupDialog dialog(shell::WidgetForHandle(owner));
  // After a failed load the dialog is destroyed without being shown, so blank controls can never
  // be saved over the settings.
  if (dialog.Opened()) dialog.exec();
}

void RunEmailSetupDialog(HWND owner) { EmailSetupDialogProc(owner); }
