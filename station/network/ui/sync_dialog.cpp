/*
 * Drives a modal Qt dialog through window messages: button clicks, Esc, showing and closing are
 * turned into messages to its own handle, and Handle acts on them. The constructor builds the
 * widgets and then sends WM_INITDIALOG, which makes Init read the stored permission and set the
 * texts. Send asks for confirmation, sends the files of the ticked groups and posts a close.
 * Closing goes through Close, which stores the permission and then ends the modal loop; closing_
 * marks that this has happened.
 */
#include "station/network/ui/sync_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>
#include <new>
#include <string>

#include "platform/ui_services.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/network/peer_sync.h"

namespace {

constexpr int kTextRemoteVrntSync = 3;
constexpr int kTextMap = 13;
constexpr int kTextWarning = 30;
constexpr int kTextSystemConfiguration = 78;
constexpr int kTextRtuConfiguration = 242;
constexpr int kTextSend = 241;
constexpr int kTextDisabled = 415;
constexpr int kTextEnabled = 649;
constexpr int kTextAllow = 650;
constexpr int kTextSynchronize = 651;
constexpr int kTextAboutToUpdate = 906;
constexpr UINT kWmShowWindow = 0x0018;  // WM_SHOWWINDOW
constexpr WPARAM kSendCommand = 1426;
// The same value as IDCANCEL, the command a Windows dialog gets for Esc.
constexpr WPARAM kEscCommand = 2;

QString Text(int slot) { return QString::fromUtf16(u_strings[slot]); }
std::u16string Text16(int slot) { return std::u16string(u_strings[slot]); }

template <class T>
T* Named(T* widget, const char* id) {
  widget->setObjectName(id);
  return widget;
}

}  // namespace

SyncDialog::SyncDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("156");
  handle_ = shell::CreateWidgetHandle(this);
  allowGroup_ = Named(new QGroupBox(this), "32203");
  // Both radio buttons share one parent, so Qt makes them exclusive: checking one clears the
  // other.
  enabled_ = Named(new QRadioButton(allowGroup_), "1457");
  disabled_ = Named(new QRadioButton(allowGroup_), "1458");
  auto* allow = new QHBoxLayout(allowGroup_);
  allow->addWidget(enabled_);
  allow->addWidget(disabled_);
  sendGroup_ = Named(new QGroupBox(this), "1654");
  system_ = Named(new QCheckBox(sendGroup_), "1361");
  rtu_ = Named(new QCheckBox(sendGroup_), "1362");
  map_ = Named(new QCheckBox(sendGroup_), "1363");
  send_ = Named(new QPushButton(sendGroup_), "1426");
  auto* groups = new QVBoxLayout(sendGroup_);
  groups->addWidget(system_);
  groups->addWidget(rtu_);
  groups->addWidget(map_);
  groups->addWidget(send_, 0, Qt::AlignRight);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(allowGroup_);
  layout->addWidget(sendGroup_);
  connect(send_, &QPushButton::clicked, this, [this] { SendMessage(handle_, WM_COMMAND, kSendCommand, 0); });
  // Has to come last, because Init writes to the widgets created above and the message needs the
  // handle.
  SendMessage(handle_, WM_INITDIALOG, 0, 0);
}

SyncDialog::~SyncDialog() { shell::DestroyWidgetHandle(handle_); }

// The title is set by this message and not by Init, so a dialog that was never shown has none
// unless the message is sent by hand.
void SyncDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  SendMessage(handle_, kWmShowWindow, 1, 0);
}

// Closing the window stores the permission as WM_CLOSE does.
void SyncDialog::closeEvent(QCloseEvent* event) {
  // The first request is refused and handed to WM_CLOSE, because Close ends the dialog itself once
  // the permission is stored.
  if (!closing_) {
    event->ignore();
    SendMessage(handle_, WM_CLOSE, 0, 0);
    return;
  }
  QDialog::closeEvent(event);
}
// Qt calls this for Esc. Going straight to the base class would end the dialog without storing the
// permission.
void SyncDialog::reject() {
  if (closing_) {
    QDialog::reject();
  } else {
    SendMessage(handle_, WM_COMMAND, kEscCommand, 0);
  }
}

void SyncDialog::Init() {
  std::unique_ptr<BaseRecord> record(new (std::nothrow) BaseRecord{});
  BaseRecord* p = record.get();
  // Allowed needs a full-size read and a nonzero flag; a failed allocation or a read of another
  // size shows Disabled.
  const bool allowed = p != nullptr && read_base(&p) == kBaseRecordSize && p->syncAllowed != 0;
  enabled_->setChecked(allowed);
  disabled_->setChecked(!allowed);
  system_->setText(Text(kTextSystemConfiguration));
  rtu_->setText(Text(kTextRtuConfiguration));
  map_->setText(Text(kTextMap));
  send_->setText(Text(kTextSend));
  enabled_->setText(Text(kTextEnabled));
  disabled_->setText(Text(kTextDisabled));
  allowGroup_->setTitle(Text(kTextAllow));
  sendGroup_->setTitle(Text(kTextSynchronize));
  system_->setChecked(false);
  rtu_->setChecked(false);
  map_->setChecked(false);
}

void SyncDialog::Send() {
  // Cancel is the default button, so pressing Enter alone sends nothing. Cancelling leaves the
  // dialog open with its ticks kept.
  if (platform::MessageBoxU16(handle_, Text16(kTextAboutToUpdate), Text16(kTextWarning),
                              MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONEXCLAMATION) != IDOK) {
    return;
  }
  if (system_->isChecked()) {
    for (const std::string& name : SystemConfigurationFiles()) SendSyncFile(name.c_str(), 0);
  }
  if (rtu_->isChecked()) {
    for (const std::string& name : RtuConfigurationFiles()) SendSyncFile(name.c_str(), 0);
  }
  if (map_->isChecked()) {
    for (const std::string& name : MapFiles()) SendSyncFile(name.c_str(), 0);
  }
  platform::MessageBoxU16(handle_, u"Configuration Sent", u"Pellidor", MB_OK);
  // Posted, not sent, so Send and its command return before the dialog closes; the permission is
  // stored only when the queue is next run.
  PostMessage(handle_, WM_CLOSE, 0, 0);
}

void SyncDialog::Close() {
  // Without a record in use nothing is stored, but the dialog still closes.
  if (ActiveSettings != nullptr) {
    platform::CriticalSectionLock hold(ActiveSettingsLock);
    // Read again under the lock, so that the write below changes the permission and carries the
    // other fields as they were last stored.
    read_base(&ActiveSettings);
    ActiveSettings->syncAllowed = enabled_->isChecked() ? 1 : 0;
    // A failed write is only logged: the dialog closes all the same and the record in memory keeps
    // the new choice.
    if (write_base(&ActiveSettings) != kBaseRecordSize) LOG_ERROR("base.dat could not be written: the sync permission was not stored");
  }
  // Set before done, so that a close or reject from here on goes to the base class.
  closing_ = true;
  done(0);
}

LRESULT SyncDialog::Handle(UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      Init();
      return 1;
    case kWmShowWindow:
      setWindowTitle(Text(kTextRemoteVrntSync));
      return 0;
    case WM_COMMAND:
      // The command number is the low word; Windows puts a notification code in the high one.
      // 0x00010592 therefore still matches 1426 (0x0592).
      if ((wParam & 0xFFFF) == kSendCommand) {
        Send();
        return 1;
      }
      if ((wParam & 0xFFFF) == kEscCommand) {
        PostMessage(handle_, WM_CLOSE, 0, 0);
        return 1;
      }
      return 0;
    case WM_CLOSE:
      // A second WM_CLOSE still in the queue, such as after Esc pressed twice, does not store
      // again.
      if (!closing_) Close();
      return 1;
    default:
      return 0;
  }
}

LRESULT SyncDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A handle with no widget, or with a widget of another class, gives null here and the message is
  // answered with 0.
  auto* dialog = dynamic_cast<SyncDialog*>(shell::WidgetForHandle(hwnd));
  return dialog != nullptr ? dialog->Handle(msg, wParam, lParam) : 0;
}

void RunSyncDialog(HWND owner) {
  // A null owner falls back to the main window. The dialog lives on the stack, so its handle and
  // child widgets go when exec returns.
  SyncDialog dialog(shell::WidgetForHandle(owner != nullptr ? owner : MainWindow));
  dialog.exec();
}
