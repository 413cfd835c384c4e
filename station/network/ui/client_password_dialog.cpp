/*
 * Edits the list of client addresses and the passwords stored under each of them. The constructor
 * copies the live list to a staging file; every add or remove changes that file at once, and the
 * tables are then read back from it. Only Save copies the staging file over the live list, so Quit
 * leaves the live list as it was. Table row numbers serve as indexes into the file, so the tables
 * must keep the file's order. The selected address decides which passwords are shown and changed.
 */
#include "station/network/ui/client_password_dialog.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/network/client_access.h"

namespace {

using namespace client_passwords;

constexpr int kTextQuit = 6, kTextWarning = 30, kTextError = 32, kTextPassword = 82, kTextSave = 107;
constexpr int kTextChangesNotSaved = 114, kTextIpAddress = 132, kTextTitle = 133, kTextAdd = 189;
constexpr int kTextMaximumExceeded = 433, kTextNothingEntered = 897, kTextRemoveSelected = 898;
constexpr int kTextRemoveAll = 899, kTextDuplicate = 900, kTextIpFilter = 901, kTextNothingSelected = 916;
constexpr int kPasswordChars = 19;
// The stored values are hashes: the list shows one mask per entry.
constexpr char16_t kMask[] = u"********";

// The text is read up to its terminator, so the slot must hold a null-terminated string.
QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }

// Copies a whole file over another (replacing it atomically); 0 on success,
// else the errno of the failed step.
int CopyOver(const std::string& from, const std::string& to) {
  std::string bytes;
  // Cleared so that a value left by an earlier call is not reported. If the failing step sets no
  // errno, EIO stands in, because 0 would mean success.
  errno = 0;
  if (!platform::ReadWholeFile(from, bytes)) return errno != 0 ? errno : EIO;
  errno = 0;
  if (!platform::WriteFileAtomic(to, bytes)) return errno != 0 ? errno : EIO;
  return 0;
}

// The code is printed in hex, so error 13 gives "file error 0xd". The longest text takes 23 bytes
// with its terminator and fits the buffer.
std::string FileErrorText(int error) {
  char text[32];
  std::snprintf(text, sizeof text, "file error 0x%x\n", static_cast<unsigned>(error));
  return text;
}

// The address control's text as a dotted address: missing or empty fields
// read as 0, as the empty control reads "0.0.0.0".
std::string DottedAddress(const QString& text) {
  const QStringList parts = text.split('.');
  std::string out;
  for (int i = 0; i < 4; ++i) {
    unsigned value = 0;
    if (i < parts.size()) {
      const std::string part = parts[i].trimmed().toStdString();
      // On text that is no number, or one too large for unsigned, from_chars leaves value
      // unchanged, so the field reads as 0.
      std::from_chars(part.data(), part.data() + part.size(), value);
      if (value > 255) value = 255;
    }
    if (i > 0) out += '.';
    out += std::to_string(value);
  }
  return out;
}

// Cells are read-only because changes have to go through the buttons, which update the staging
// file. Single selection is what lets SelectedRow take the first selected item as the only row.
QTableWidget* MakeList(QWidget* parent, int id, int heading, bool grid) {
  auto* list = new QTableWidget(0, 1, parent);
  list->setObjectName(QString::number(id));
  list->setHorizontalHeaderLabels({UiText(heading)});
  list->horizontalHeader()->setStretchLastSection(true);
  list->verticalHeader()->hide();
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setShowGrid(grid);
  return list;
}

// Gives -1 when nothing is selected; callers must not use that as an index.
int32_t SelectedRow(const QTableWidget* list) {
  const QList<QTableWidgetItem*> items = list->selectedItems();
  return items.isEmpty() ? -1 : items.first()->row();
}

}  // namespace

ClientPasswordDialog::ClientPasswordDialog(QWidget* parent) : QuitRoutedDialog(parent) {
  handle_ = shell::CreateWidgetHandle(this);
  setWindowTitle(UiText(kTextTitle));
  // The dialog works on a fresh copy of the list; a failed copy leaves
  // whatever staging file there is.
  if (const int error = CopyOver(ClientAccessPath(), ClientAccessStagingPath()); error != 0) {
    LOG_ERROR(FileErrorText(error).c_str());
  }
  skin::SubclassContainer(this);
  const std::string skinFile = platform::JoinPath(TemplatesFolder, "add.3bt");
  // The id becomes the object name, and the command table further down uses the same ids. A button
  // made here without an entry there does nothing when clicked.
  auto button = [&](int id, int text, QWidget* group, bool skinned) {
    auto* b = new QPushButton(UiText(text), group);
    b->setObjectName(QString::number(id));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in one of the
    // text fields could then press one.
    b->setAutoDefault(false);
    if (skinned) {
      skin::SubclassButton(this, b);
      skin::LoadTemplate(b, skinFile);
      skin::SetCaption(b, u_strings[text]);
      // The skin draws a bold caption: room for it on one line.
      QFont bold = b->font();
      bold.setBold(true);
      b->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(UiText(text)) + 24);
    }
    return b;
  };

  auto* filter = new QGroupBox(UiText(kTextIpFilter), this);
  filter->setObjectName(QString::number(kFilterGroup));
  addresses_ = MakeList(filter, kAddressList, kTextIpAddress, true);
  address_ = new QLineEdit(filter);
  address_->setObjectName(QString::number(kAddressEdit));
  const QString octet = "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])?";
  // A single arg() call replaces both %1 markers with the octet pattern.
  address_->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QString("^%1(\\.%1){0,3}$").arg(octet)), address_));
  address_->setPlaceholderText("0.0.0.0");
  auto* filterLayout = new QVBoxLayout(filter);
  filterLayout->addWidget(addresses_, 1);
  filterLayout->addWidget(address_);
  auto* filterButtons = new QHBoxLayout;
  filterButtons->addWidget(button(kAddAddress, kTextAdd, filter, true));
  filterButtons->addWidget(button(kRemoveAddress, kTextRemoveSelected, filter, true));
  filterButtons->addWidget(button(kRemoveAllAddresses, kTextRemoveAll, filter, true));
  filterLayout->addLayout(filterButtons);

  auto* passwordsGroup = new QGroupBox(UiText(kTextPassword), this);
  passwordsGroup->setObjectName(QString::number(kPasswordGroup));
  passwords_ = MakeList(passwordsGroup, kPasswordList, kTextPassword, false);
  password_ = new QLineEdit(passwordsGroup);
  password_->setObjectName(QString::number(kPasswordEdit));
  password_->setMaxLength(kPasswordChars);
  password_->setEchoMode(QLineEdit::Password);
  auto* passwordLayout = new QVBoxLayout(passwordsGroup);
  passwordLayout->addWidget(passwords_, 1);
  passwordLayout->addWidget(password_);
  auto* passwordButtons = new QHBoxLayout;
  passwordButtons->addWidget(button(kAddPassword, kTextAdd, passwordsGroup, true));
  passwordButtons->addWidget(button(kRemovePassword, kTextRemoveSelected, passwordsGroup, true));
  passwordButtons->addWidget(button(kRemoveAllPasswords, kTextRemoveAll, passwordsGroup, true));
  passwordLayout->addLayout(passwordButtons);

  auto* grid = new QGridLayout(this);
  grid->addWidget(filter, 0, 0);
  grid->addWidget(passwordsGroup, 0, 1);
  auto* closing = new QHBoxLayout;
  closing->addStretch(1);
  closing->addWidget(button(kSave, kTextSave, this, false));
  closing->addWidget(button(kQuit, kTextQuit, this, false));
  grid->addLayout(closing, 1, 0, 1, 2);

  // Pairs each button id with the member function that its click runs.
  const std::pair<int, void (ClientPasswordDialog::*)()> commands[] = {
      {kAddAddress, &ClientPasswordDialog::AddAddress},
      {kRemoveAddress, &ClientPasswordDialog::RemoveAddress},
      {kRemoveAllAddresses, &ClientPasswordDialog::RemoveAllAddresses},
      {kAddPassword, &ClientPasswordDialog::AddPassword},
      {kRemovePassword, &ClientPasswordDialog::RemovePassword},
      {kRemoveAllPasswords, &ClientPasswordDialog::RemoveAllPasswords},
      {kSave, &ClientPasswordDialog::Save},
      {kQuit, &ClientPasswordDialog::Quit}};
  for (const auto& [id, command] : commands) {
    // The init capture copies the member pointer into the lambda, so the connection does not
    // depend on the local table, which is gone once the constructor returns.
    connect(Control<QPushButton>(id), &QPushButton::clicked, this, [this, command = command] { (this->*command)(); });
  }
  // Keeps the password table in step with the selected address.
  connect(addresses_, &QTableWidget::itemSelectionChanged, this, [this] { LoadPasswords(); });
  LoadAddresses();
}

ClientPasswordDialog::~ClientPasswordDialog() { shell::DestroyWidgetHandle(handle_); }

LRESULT ClientPasswordDialog::Handle(UINT msg, WPARAM, LPARAM) {
  if (msg == WM_CLOSE) {
    // Closing the window takes the same way as the quit button, so the warning is shown here too.
    // The message counts as handled even if the user cancels.
    Quit();
    return 1;
  }
  return 0;
}

int32_t ClientPasswordDialog::SelectedAddress() const { return SelectedRow(addresses_); }

void ClientPasswordDialog::Error(int textSlot) const {
  platform::MessageBoxU16(handle_, u_strings[textSlot], u_strings[kTextError], MB_OK | MB_ICONSTOP);
}

// Rebuilds the table from the staging file, with row i showing entry i. The table takes ownership
// of the items.
void ClientPasswordDialog::LoadAddresses() {
  addresses_->clearContents();
  const std::vector<std::string> list = LoadClientAddresses(ClientAccessStagingPath());
  addresses_->setRowCount(static_cast<int>(list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    addresses_->setItem(static_cast<int>(i), 0, new QTableWidgetItem(QString::fromStdString(list[i])));
  }
}

// Only the number of stored passwords is used, one masked row for each. Without a selected address
// the table stays empty, since passwords belong to an address.
void ClientPasswordDialog::LoadPasswords() {
  passwords_->clearContents();
  passwords_->setRowCount(0);
  const int32_t selected = SelectedAddress();
  if (selected < 0) return;
  const size_t count = LoadClientPasswords(ClientAccessStagingPath(), selected).size();
  passwords_->setRowCount(static_cast<int>(count));
  for (size_t i = 0; i < count; ++i) {
    passwords_->setItem(static_cast<int>(i), 0, new QTableWidgetItem(QString::fromUtf16(kMask)));
  }
}

namespace {

// The message of a list operation's refusal (0: none).
int RefusalText(ClientAccessResult result) {
  // Both results without a text give 0; Refused tells them apart, returning early for kDone and
  // logging kFileError.
  switch (result) {
    case ClientAccessResult::kMaximumExceeded: return kTextMaximumExceeded;
    case ClientAccessResult::kNothingEntered: return kTextNothingEntered;
    case ClientAccessResult::kDuplicate: return kTextDuplicate;
    case ClientAccessResult::kNothingSelected: return kTextNothingSelected;
    case ClientAccessResult::kDone:
    case ClientAccessResult::kFileError: return 0;
  }
  return 0;
}

}  // namespace

// Returns true when the caller must stop. For a file error it reads errno, so no other call may
// come between the list operation and this one. Such an error goes to the log only, while the
// other refusals show a message box.
bool ClientPasswordDialog::Refused(ClientAccessResult result) const {
  if (result == ClientAccessResult::kDone) return false;
  if (result == ClientAccessResult::kFileError) LOG_ERROR(FileErrorText(errno).c_str());
  if (const int text = RefusalText(result); text != 0) Error(text);
  return true;
}

void ClientPasswordDialog::AddAddress() {
  const std::string address = DottedAddress(address_->text());
  if (Refused(AddClientAddress(ClientAccessStagingPath(), address))) return;
  LoadAddresses();
  // Relies on a new address being stored at the end of the list.
  const int last = addresses_->rowCount() - 1;
  addresses_->selectRow(last);  // loads its passwords
  addresses_->setFocus();
  // The selection signal fires only when the selection changes; this call fills the password table
  // in either case.
  LoadPasswords();
}

void ClientPasswordDialog::RemoveAddress() {
  const int32_t selected = SelectedAddress();
  if (selected < 0) {
    Error(kTextNothingSelected);
    return;
  }
  RemoveClientAddress(ClientAccessStagingPath(), selected);
  LoadAddresses();
  // The rows below the removed one move up, so the old row number would now name another address:
  // after removing row 1 of three, the former row 2 is row 1.
  addresses_->clearSelection();
  LoadPasswords();
}

// Asks for no confirmation; the live list keeps its entries until Save.
void ClientPasswordDialog::RemoveAllAddresses() {
  RemoveAllClientAddresses(ClientAccessStagingPath());
  LoadAddresses();
  LoadPasswords();
}

void ClientPasswordDialog::AddPassword() {
  // A named copy, because utf16() points into it during the conversion.
  const QString typed = password_->text().left(kPasswordChars);
  const std::string password = platform::U16ToCp1252(
      std::u16string_view(reinterpret_cast<const char16_t*>(typed.utf16()), static_cast<size_t>(typed.size())));
  // With no address selected the index is -1. Unlike in the remove commands, the check is left to
  // AddClientPassword, and Refused shows the message. After a refusal the typed text stays in the
  // field for another try.
  if (Refused(AddClientPassword(ClientAccessStagingPath(), SelectedAddress(), password))) return;
  password_->clear();
  LoadPasswords();
}

void ClientPasswordDialog::RemovePassword() {
  const int32_t selected = SelectedAddress();
  const int32_t password = SelectedRow(passwords_);
  // A password is found by its place under its address, so both rows are needed. The masks all
  // look alike, which leaves the row number as the only thing that tells the entries apart.
  if (selected < 0 || password < 0) {
    Error(kTextNothingSelected);
    return;
  }
  RemoveClientPassword(ClientAccessStagingPath(), selected, password);
  LoadPasswords();
}

void ClientPasswordDialog::RemoveAllPasswords() {
  const int32_t selected = SelectedAddress();
  if (selected < 0) {
    Error(kTextNothingSelected);
    return;
  }
  RemoveAllClientPasswords(ClientAccessStagingPath(), selected);
  LoadPasswords();
}

// The order matters: the staging file may be deleted only after the copy has succeeded, because
// until then it holds the only copy of the edits.
void ClientPasswordDialog::Save() {
  const std::string staging = ClientAccessStagingPath();
  const std::string list = ClientAccessPath();
  if (const int error = CopyOver(staging, list); error != 0) {
    // The edits stay in the staging file and the dialog stays open: a
    // failed save is not reported as done.
    const std::string text = FileErrorText(error);
    LOG_ERROR(text.c_str());
    platform::MessageBoxU16(handle_, platform::Cp1252ToU16(text), u_strings[kTextError], MB_OK | MB_ICONSTOP);
    return;
  }
  platform::DeleteFile(staging);
  // Written after the copy, which replaces the whole file and with it any value set there before.
  platform::WriteIniString("varnettgate", "conversion", "2", list);
  done(1);
}

// Asks every time, whether or not something was changed, as no record of changes is kept. On OK
// the staging file stays on disk, and the next dialog copies the live list over it. On cancel the
// dialog stays open.
void ClientPasswordDialog::Quit() {
  if (platform::MessageBoxU16(handle_, u_strings[kTextChangesNotSaved], u_strings[kTextWarning],
                              MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK) {
    done(0);
  }
}

// The dialog's result is not passed on: by the time exec() returns, Save has already written the
// list.
void ClientPasswordDialogProc(HWND owner) {
  ClientPasswordDialog dialog(shell::WidgetForHandle(owner));
  dialog.exec();
}
