/*
 * Edits the Modbus RTU and TCP settings in the main ini file and the list of addresses kept under
 * ip1, ip2 and so on. The settings dialog loads its controls in the constructor; Save checks the
 * numbers, writes one edit, then starts or stops the servers, or sends the file when this is a
 * client station. The IP filter dialog works on a staging copy: EditModbusIpFilterList writes each
 * change there at once and reloads the rows from it, and only Save carries the list back. Build
 * must run before any control is looked up.
 */
#include "station/integrations/ui/modbus_settings_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/error_log.h"
#include "station/core/link_command.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui/com_port_list.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/integrations/modbus_slave.h"
#include "station/integrations/ui/dialog_text.h"

namespace {

using namespace integrations_ui;
using namespace modbus_dialog;

// Indexes into the string table. UiText and u_strings take the same numbers, so a button's Qt text
// and its skinned caption come from one constant.
constexpr int kTextQuit = 6, kTextWarning = 30, kTextError = 32, kTextCommPort = 58, kTextBaudRate = 93;
constexpr int kTextSave = 107, kTextChangesNotSaved = 114, kTextIpAddress = 132, kTextAdd = 189;
constexpr int kTextNone = 275, kTextMaximumExceeded = 433, kTextEnabled = 649, kTextNothingEntered = 897;
constexpr int kTextRemoveSelected = 898, kTextRemoveAll = 899, kTextDuplicate = 900, kTextIpFilter = 901;
constexpr int kTextNothingSelected = 916, kTextInfo = 1037, kTextModbus = 1047, kTextModbusRtu = 1049;
constexpr int kTextModbusTcp = 1050, kTextSlaveId = 1051;
constexpr const char* kModule = "modbusdlg";
// Section names for the narrow string calls. The allow list code spells u"modbus_tcp" out for the
// wide ones, so a rename has to cover both.
constexpr char kRtu[] = "modbus_rtu";
constexpr char kTcp[] = "modbus_tcp";

std::string Ini(const char* section, const char* key, const char* def) {
  return platform::IniString(section, key, def, MainIniPath());
}

// The argument type picks the direction. Characters outside Latin-1 do not survive the way back to
// bytes.
QString Latin(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }
std::string Latin(const QString& text) { return text.toLatin1().toStdString(); }

// Falls back to the first entry when the stored text is not offered, and to no selection when the
// list is empty. With "COM7" stored but absent, the first port is shown, and that is what a later
// Save writes.
void SelectText(QComboBox* list, const std::string& text) {
  const int index = list->findText(Latin(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
  list->setCurrentIndex(index >= 0 ? index : (list->count() > 0 ? 0 : -1));
}

QComboBox* LoggingList(QWidget* parent, int id) {
  auto* list = Named(new QComboBox(parent), id);
  // The ini file stores the index, so the order is part of the format: 0 none, 1 error, 2 info.
  list->addItems({UiText(kTextNone), UiText(kTextError), UiText(kTextInfo)});
  return list;
}

void Error(HWND owner, const char16_t* text) {
  platform::MessageBoxU16(owner, text, u_strings[kTextError], MB_OK | MB_ICONSTOP);
}

// True means OK, that is, leave and lose the changes; Cancel or closing the box keeps the dialog
// open.
bool AskChangesNotSaved(HWND owner) {
  return platform::MessageBoxU16(owner, u_strings[kTextChangesNotSaved], u_strings[kTextWarning],
                                 MB_OKCANCEL | MB_ICONWARNING) == IDOK;
}

QPushButton* SkinnedButton(QWidget* container, int id, int text) {
  auto* button = Named(new QPushButton(UiText(text), container), id);
  // Without this, Enter in a text field of the dialog could press the button.
  button->setAutoDefault(false);
  button->setMinimumSize(120, 30);
  skin::SubclassButton(container, button);
  skin::LoadTemplate(button, platform::ResolveDataPath(TemplatesFolder, "add.3bt"));
  skin::SetCaption(button, u_strings[text]);
  return button;
}

// One file copied whole over another; the system error number when it fails.
int CopyWhole(const std::string& from, const std::string& to) {
  std::string bytes;
  // Cleared first so an old error is not reported. A failure that sets no errno becomes EIO, which
  // keeps 0 for success alone. After a failed read the target is not touched.
  errno = 0;
  if (!platform::ReadWholeFile(from, bytes) || !platform::WriteFileAtomic(to, bytes)) return errno != 0 ? errno : EIO;
  return 0;
}

void LogFileError(int error) {
  char line[64];
  // Written in hex: error 2 gives "file error 0x2". The line number logged is the one in this
  // helper, not the caller's.
  std::snprintf(line, sizeof line, "file error 0x%x", static_cast<unsigned>(error));
  LogError(line, __LINE__, kModule);
}

// Keys count from 1 and rows from 0, so row i belongs to key i + 1.
std::string IpKey(int n) { return "ip" + std::to_string(n); }

// The allow list of [modbus_tcp] in path: "ip1".. up to the first empty key.
std::vector<std::string> ReadAllowList(const std::string& path) {
  const platform::IniSnapshot ini(path);
  std::vector<std::string> list;
  for (int n = 1; n <= kMaxAddresses; ++n) {
    const std::u16string key = platform::Utf8ToU16(IpKey(n));
    const std::u16string value = ini.Value(u"modbus_tcp", key, u"");
    // The first gap ends the list: with ip1, ip2 and ip4 present, two addresses come back. Every
    // edit must therefore keep the keys consecutive.
    if (value.empty()) break;
    list.push_back(platform::U16ToUtf8(value));
  }
  return list;
}

std::u16string U16(const std::string& text) { return platform::Utf8ToU16(text); }

// The address control's text as dotted decimal; empty fields count 0, as an
// IP address control gives them.
std::string DottedAddress(const QString& text) {
  const QStringList fields = text.split('.');
  unsigned parts[4] = {};
  for (int i = 0; i < 4 && i < fields.size(); ++i) parts[i] = fields[i].toUInt();
  char out[20];
  std::snprintf(out, sizeof out, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
  return out;
}

}  // namespace

// ---- the Modbus settings dialog ----

ModbusSettingsDialog::ModbusSettingsDialog(QWidget* parent) : QuitRoutedDialog(parent) {
  // The message boxes use this handle as their owner, and window messages arrive through it; the
  // destructor releases it.
  handle_ = shell::CreateWidgetHandle(this);
  setObjectName("32204");
  setWindowTitle(UiText(kTextModbus));
  setWindowIcon(StationIcon(371));
  Build();
  // Both lists need their entries before SelectText below can find the stored port and baud rate
  // in them.
  FillComPortList(Control<QComboBox>(kPort), Control<QComboBox>(kBaud));
  Control<QLineEdit>(kTcpPort)->setMaxLength(5);
  Control<QLineEdit>(kSlave)->setMaxLength(3);
  // Only "1" switches a server on; a missing key or another word leaves the box unticked.
  Control<QCheckBox>(kRtuEnabled)->setChecked(platform::EqualsNoCase(Ini(kRtu, "enabled", "0"), "1"));
  Control<QCheckBox>(kTcpEnabled)->setChecked(platform::EqualsNoCase(Ini(kTcp, "enabled", "0"), "1"));
  SelectText(Control<QComboBox>(kPort), Ini(kRtu, "serialport", "COM1"));
  SelectText(Control<QComboBox>(kBaud), Ini(kRtu, "baudrate", "9600"));
  // Stored text longer than the field is cut to its length. The range is not checked until Save.
  Control<QLineEdit>(kSlave)->setText(Latin(Ini(kRtu, "slave", "1")).left(3));
  Control<QLineEdit>(kTcpPort)->setText(Latin(Ini(kTcp, "port", "502")).left(5));
  // Text that is not a number converts to 0 and so selects no logging.
  Control<QComboBox>(kRtuLogging)->setCurrentIndex(std::atoi(Ini(kRtu, "loggingMode", "0").c_str()));
  Control<QComboBox>(kTcpLogging)->setCurrentIndex(std::atoi(Ini(kTcp, "loggingMode", "0").c_str()));
}

ModbusSettingsDialog::~ModbusSettingsDialog() { shell::DestroyWidgetHandle(handle_); }

// Closing the window takes the same path as the Quit button, question included. 1 reports the
// message as handled, 0 leaves it.
LRESULT ModbusSettingsDialog::Handle(UINT msg, WPARAM, LPARAM) {
  if (msg == WM_CLOSE) {
    Quit();
    return 1;
  }
  return 0;
}

// The widgets belong to the dialog or to one of the group boxes, so Qt frees them with it. No
// pointers are kept; later code finds them by identifier.
void ModbusSettingsDialog::Build() {
  skin::SubclassContainer(this);
  auto* rtu = Named(new QGroupBox(UiText(kTextModbusRtu), this), kRtuGroup);
  auto* rtuGrid = new QGridLayout(rtu);
  rtuGrid->addWidget(Named(new QCheckBox(UiText(kTextEnabled), rtu), kRtuEnabled), 0, 0, 1, 2);
  const auto row = [](QGridLayout* grid, int r, QWidget* label, QWidget* field) {
    grid->addWidget(label, r, 0);
    grid->addWidget(field, r, 1);
  };
  row(rtuGrid, 1, Named(new QLabel(UiText(kTextCommPort), rtu), kPortLabel), Named(new QComboBox(rtu), kPort));
  row(rtuGrid, 2, Named(new QLabel(UiText(kTextBaudRate), rtu), kBaudLabel), Named(new QComboBox(rtu), kBaud));
  auto* slave = Named(new QLineEdit(rtu), kSlave);
  // The validator limits typing to three digits but still lets through an empty field or 999; Save
  // does the range check.
  slave->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), slave));
  row(rtuGrid, 3, Named(new QLabel(UiText(kTextSlaveId), rtu), kSlaveLabel), slave);
  row(rtuGrid, 4, Named(new QLabel("Logging Mode", rtu), kRtuLoggingLabel), LoggingList(rtu, kRtuLogging));

  auto* tcp = Named(new QGroupBox(UiText(kTextModbusTcp), this), kTcpGroup);
  auto* tcpGrid = new QGridLayout(tcp);
  tcpGrid->addWidget(Named(new QCheckBox(UiText(kTextEnabled), tcp), kTcpEnabled), 0, 0, 1, 2);
  auto* port = Named(new QLineEdit(tcp), kTcpPort);
  port->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), port));
  row(tcpGrid, 1, Named(new QLabel("Port Number", tcp), kTcpPortLabel), port);
  row(tcpGrid, 2, Named(new QLabel("Logging Mode", tcp), kTcpLoggingLabel), LoggingList(tcp, kTcpLogging));
  auto* filter = SkinnedButton(tcp, kIpFilter, kTextIpFilter);
  tcpGrid->addWidget(filter, 3, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (const auto& [id, text] : {std::pair{kSave, kTextSave}, std::pair{kQuit, kTextQuit}}) {
    auto* b = Named(new QPushButton(UiText(text), this), id);
    // Keeps Enter in a text field from saving or quitting by accident.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  auto* groups = new QHBoxLayout;
  groups->addWidget(rtu);
  groups->addWidget(tcp);
  auto* top = new QVBoxLayout(this);
  top->addLayout(groups);
  top->addLayout(buttons);
  // The filter dialog writes its own keys to the main ini file. Its saved list therefore stays
  // even if this dialog is then left with Quit.
  connect(filter, &QPushButton::clicked, this, [this] { ModbusIpFilterDialogProc(this); });
  connect(Control<QPushButton>(kSave), &QPushButton::clicked, this, [this] { Save(); });
  connect(Control<QPushButton>(kQuit), &QPushButton::clicked, this, [this] { Quit(); });
}

// Both numbers are checked before anything is written, even for a server that is switched off. A
// bad value gets the focus and the dialog stays open: slave 0 or 248 is refused, 1 and 247 pass.
void ModbusSettingsDialog::Save() {
  const std::string slave = Latin(Control<QLineEdit>(kSlave)->text());
  const std::string port = Latin(Control<QLineEdit>(kTcpPort)->text());
  // The servers refuse what does not hold; so does the dialog, saving nothing.
  if (!ParseModbusSlaveId(slave)) {
    Error(handle_, (std::u16string(u_strings[kTextSlaveId]) + u": 1 - 247").c_str());
    Control<QLineEdit>(kSlave)->setFocus();
    return;
  }
  if (!ParseModbusPort(port)) {
    Error(handle_, u"Port Number: 1 - 65535");
    Control<QLineEdit>(kTcpPort)->setFocus();
    return;
  }
  const bool rtuOn = Control<QCheckBox>(kRtuEnabled)->isChecked();
  const bool tcpOn = Control<QCheckBox>(kTcpEnabled)->isChecked();
  // The values are gathered here and written in a single call, so the two sections are saved
  // together.
  platform::IniEdit edit;
  const auto set = [&edit](const char* section, const char* key, const std::string& value) {
    edit.Set(U16(section), U16(key), U16(value));
  };
  set(kRtu, "serialport", Latin(Control<QComboBox>(kPort)->currentText()));
  set(kRtu, "baudrate", Latin(Control<QComboBox>(kBaud)->currentText()));
  set(kRtu, "slave", slave);
  set(kRtu, "loggingMode", std::to_string(Control<QComboBox>(kRtuLogging)->currentIndex()));
  set(kTcp, "loggingMode", std::to_string(Control<QComboBox>(kTcpLogging)->currentIndex()));
  set(kRtu, "enabled", rtuOn ? "1" : "0");
  set(kTcp, "enabled", tcpOn ? "1" : "0");
  set(kTcp, "port", port);
  // Returning here leaves the servers as they were and the typed values on screen for another try.
  if (!platform::WriteIniEdit(edit, MainIniPath())) {
    Error(handle_, u"The settings could not be written: nothing was saved.");
    return;
  }
  // Reached only once the file holds the new values. A client station does not touch servers of
  // its own; it sends the ini file over the link instead.
  if (IsClientStation == 0) {
    StartModbusRtuServer(rtuOn ? 1 : 0);
    StartModbusTcpServer(tcpOn ? 1 : 0);
  } else {
    LinkCommand(kLinkSendFile, "varnett.ini");
  }
  done(1);
}

// Asks every time, whether or not a control was changed.
void ModbusSettingsDialog::Quit() {
  if (AskChangesNotSaved(handle_)) done(0);
}

// ---- the IP Filter dialog ----

std::string ModbusStagingIniPath() { return platform::JoinPath(DataFolder, "varnett_staging.ini"); }

ModbusIpFilterDialog::ModbusIpFilterDialog(QWidget* parent) : QuitRoutedDialog(parent) {
  handle_ = shell::CreateWidgetHandle(this);
  setObjectName("32205");
  setWindowTitle(UiText(kTextIpFilter));
  Build();
  // Starts from the current main file and overwrites any staging file left by an earlier Quit,
  // which does not delete it.
  const int error = CopyWhole(MainIniPath(), ModbusStagingIniPath());
  if (error != 0) LogFileError(error);
  // Operation 0 only fills the rows from the staging copy.
  EditModbusIpFilterList(this, Control<QTreeWidget>(kList), 0);
}

ModbusIpFilterDialog::~ModbusIpFilterDialog() { shell::DestroyWidgetHandle(handle_); }

LRESULT ModbusIpFilterDialog::Handle(UINT msg, WPARAM, LPARAM) {
  if (msg == WM_CLOSE) {
    Quit();
    return 1;
  }
  return 0;
}

void ModbusIpFilterDialog::Build() {
  skin::SubclassContainer(this);
  auto* list = Named(new QTreeWidget(this), kList);
  list->setColumnCount(1);
  list->setHeaderLabels({UiText(kTextIpAddress)});
  list->setRootIsDecorated(false);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Removal works on one current row, so more than one must not be selectable.
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setMinimumSize(220, 240);
  list->setColumnWidth(0, 215);
  auto* address = Named(new QLineEdit(this), kAddress);
  // Accepts up to four fields of 0 to 255 without leading zeros, each of which may be empty, so a
  // half-typed "10." is allowed while "256" and "01" are not.
  address->setValidator(new QRegularExpressionValidator(
      QRegularExpression("((25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])?\\.){0,3}(25[0-5]|2[0-4][0-9]|1[0-9]{2}|"
                         "[1-9]?[0-9])?"),
      address));
  address->setPlaceholderText("0.0.0.0");
  auto* side = new QVBoxLayout;
  side->addWidget(address);
  const std::pair<int, int> edits[] = {{kAdd, kTextAdd}, {kRemoveSelected, kTextRemoveSelected},
                                       {kRemoveAll, kTextRemoveAll}};
  for (const auto& [id, text] : edits) side->addWidget(SkinnedButton(this, id, text));
  side->addStretch(1);
  auto* body = new QHBoxLayout;
  body->addWidget(list);
  body->addLayout(side);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (const auto& [id, text] : {std::pair{kFilterSave, kTextSave}, std::pair{kFilterQuit, kTextQuit}}) {
    auto* b = Named(new QPushButton(UiText(text), this), id);
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  auto* top = new QVBoxLayout(this);
  top->addLayout(body);
  top->addLayout(buttons);
  connect(Control<QPushButton>(kAdd), &QPushButton::clicked, this, [this] { Add(); });
  connect(Control<QPushButton>(kRemoveSelected), &QPushButton::clicked, this, [this] { RemoveSelected(); });
  connect(Control<QPushButton>(kRemoveAll), &QPushButton::clicked, this, [this] { RemoveAll(); });
  connect(Control<QPushButton>(kFilterSave), &QPushButton::clicked, this, [this] { Save(); });
  connect(Control<QPushButton>(kFilterQuit), &QPushButton::clicked, this, [this] { Quit(); });
}

void ModbusIpFilterDialog::Add() {
  auto* list = Control<QTreeWidget>(kList);
  // Checked before the address is read, because ReadAllowList does not look past key
  // kMaxAddresses.
  if (list->topLevelItemCount() >= kMaxAddresses) {
    Error(handle_, u_strings[kTextMaximumExceeded]);
    return;
  }
  // The first call writes to the staging file only; the second reloads the rows, which is what
  // makes the new address appear. It is then the last row and gets selected.
  EditModbusIpFilterList(this, list, 1);
  EditModbusIpFilterList(this, list, 0);
  list->setFocus();
  if (list->topLevelItemCount() > 0) list->setCurrentItem(list->topLevelItem(list->topLevelItemCount() - 1));
}

// The reload after the removal brings the rows back in line with the staging file, whatever the
// first call did.
void ModbusIpFilterDialog::RemoveSelected() {
  auto* list = Control<QTreeWidget>(kList);
  EditModbusIpFilterList(this, list, 2);
  EditModbusIpFilterList(this, list, 0);
}

void ModbusIpFilterDialog::RemoveAll() {
  auto* list = Control<QTreeWidget>(kList);
  EditModbusIpFilterList(this, list, 3);
  EditModbusIpFilterList(this, list, 0);
}

void ModbusIpFilterDialog::Save() {
  // Only the allow list goes back into varnett.ini, in one edit: what others
  // wrote there since the dialog opened stays.
  const std::vector<std::string> list = ReadAllowList(ModbusStagingIniPath());
  platform::IniEdit edit;
  // All possible keys are deleted before the new ones are set, so a shorter list leaves no old
  // tail: going from five addresses to three removes ip4 and ip5.
  for (int n = 1; n <= kMaxAddresses; ++n) edit.DeleteKey(u"modbus_tcp", U16(IpKey(n)));
  for (size_t i = 0; i < list.size(); ++i) edit.Set(u"modbus_tcp", U16(IpKey(static_cast<int>(i) + 1)), U16(list[i]));
  errno = 0;
  if (!platform::WriteIniEdit(edit, MainIniPath())) LogFileError(errno != 0 ? errno : EIO);
  platform::DeleteFile(ModbusStagingIniPath());
  done(1);
}

// The main file was never touched, so leaving without copying the staged list back is enough to
// drop the changes.
void ModbusIpFilterDialog::Quit() {
  if (AskChangesNotSaved(handle_)) done(0);
}

// Operation 0 reloads the rows, 1 adds the typed address, 2 removes the selected row and 3 removes
// all; other values do nothing. Operation 1 reads the address field and needs a dialog, while the
// others use it only as the owner of error boxes.
void EditModbusIpFilterList(ModbusIpFilterDialog* dialog, QTreeWidget* list, uint32_t operation) {
  const std::string staging = ModbusStagingIniPath();
  const HWND owner = dialog != nullptr ? dialog->Handle() : nullptr;
  switch (operation) {
    case 0:
      list->clear();
      // Constructing an item with the list as parent appends it and hands over ownership.
      for (const std::string& address : ReadAllowList(staging)) new QTreeWidgetItem(list, {Latin(address)});
      return;
    case 1: {
      const std::string address = DottedAddress(dialog->Control<QLineEdit>(kAddress)->text());
      // An empty field also ends up as this address, so both count as nothing entered.
      if (address == "0.0.0.0") {
        Error(owner, u_strings[kTextNothingEntered]);
        return;
      }
      for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (Latin(list->topLevelItem(i)->text(0)) == address) {
          Error(owner, u_strings[kTextDuplicate]);
          return;
        }
      }
      // With three rows the address goes to ip4. This relies on the rows matching the file; a
      // stale list would overwrite a key or leave a gap.
      platform::WriteIniString(kTcp, IpKey(list->topLevelItemCount() + 1).c_str(), address.c_str(), staging);
      return;
    }
    case 2: {
      QTreeWidgetItem* selected = list->currentItem();
      // Qt keeps the current row and the selection apart, so a row can be current without being
      // selected.
      if (selected == nullptr || !selected->isSelected()) {
        Error(owner, u_strings[kTextNothingSelected]);
        return;
      }
      // The index has to be taken before the delete, which also takes the row out of the tree and
      // lowers the count used below.
      const int n = list->indexOfTopLevelItem(selected);
      delete selected;
      // The later rows move up one key each, in one edit.
      const std::vector<std::string> rows = ReadAllowList(staging);
      platform::IniEdit edit;
      // For a, b, c, d with b removed, n is 1 and three rows remain. ip2 is deleted, then set to c
      // while ip3 goes, then ip3 is set to d while ip4 goes, leaving a, c, d. For the last row the
      // loop does not run and only its own key is deleted.
      edit.DeleteKey(u"modbus_tcp", U16(IpKey(n + 1)));
      // The second bound keeps the read of the following row inside the list when the file holds
      // fewer addresses than the tree.
      for (int k = n; k < list->topLevelItemCount() && k + 1 < static_cast<int>(rows.size()); ++k) {
        edit.Set(u"modbus_tcp", U16(IpKey(k + 1)), U16(rows[static_cast<size_t>(k) + 1]));
        edit.DeleteKey(u"modbus_tcp", U16(IpKey(k + 2)));
      }
      platform::WriteIniEdit(edit, staging);
      return;
    }
    case 3: {
      list->clear();
      platform::IniEdit edit;
      // Covers the full key range instead of the row count, so addresses hidden behind a gap go
      // too.
      for (int n = 1; n <= kMaxAddresses; ++n) edit.DeleteKey(u"modbus_tcp", U16(IpKey(n)));
      platform::WriteIniEdit(edit, staging);
      return;
    }
    default:
      return;
  }
}

// The dialog lives on the stack and exec blocks until it is done, so its handle is released on
// return.
void ModbusSettingsDialogProc(HWND owner) {
  ModbusSettingsDialog dialog(shell::WidgetForHandle(owner));
  dialog.exec();
}

// Takes a widget instead of a handle because the settings dialog passes itself as the parent.
void ModbusIpFilterDialogProc(QWidget* owner) {
  ModbusIpFilterDialog dialog(owner);
  dialog.exec();
}

void RunModbusDialog(HWND owner) { ModbusSettingsDialogProc(owner); }
