/*
 * Shows which installer is on offer, fetches it on a worker thread and, for the station's own
 * update, opens it and asks the main window to shut down. The constructor builds the controls,
 * publishes the handle and starts a version query; the answer arrives as a message, upon which
 * Refresh rereads the file and decides the offer anew. RunJob starts the thread and JobEnded
 * receives its result on the UI thread, so the worker does not touch the controls. busy_ and
 * offered_ together decide whether the download button is enabled, and busy_ also blocks Quit.
 */
#include "station/integrations/ui/update_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/api/publishers.h"
#include "station/api/software_update.h"
#include "station/core/error_log.h"
#include "station/core/program_version.h"
#include "station/core/station_globals.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/core/users.h"
#include "station/integrations/software_update.h"
#include "station/integrations/ui/dialog_text.h"

namespace {

using namespace update_dialog;
using integrations_ui::FromCp;
using integrations_ui::Named;
using integrations_ui::UiText;

constexpr int kTextQuit = 6, kTextAccessDenied = 31, kTextError = 32, kTextErrorOpeningFile = 128;
constexpr int kTextUpdateSoftware = 1206, kTextUpdateDownloaded = 1209, kTextUpToDate = 1210;
constexpr int kTextDownloadIpServer = 1233, kTextIpServerCopied = 1234, kTextDownloadFailed = 1235;
constexpr int kTextUpdateClientSoftware = 1236;
// Posted by the worker with its JobResult in lParam; Handle takes ownership of it back.
constexpr UINT kJobEnded = WM_APP + 40;
constexpr UINT kShutdownRequest = WM_USER + 4;

const char16_t* Text(int slot) { return u_strings[slot]; }

void FailureBox(HWND owner) {
  platform::MessageBoxU16(owner, Text(kTextDownloadFailed), Text(kTextError), MB_OK | MB_ICONSTOP);
}

}  // namespace

// What a worker hands back: the kind of job and its outcome.
struct UpdateDialog::JobResult {
  // There is no default, so each job sets it; JobEnded branches on it. package is filled by the
  // kPackage job alone.
  enum class Kind { kVersionFile, kPackage } kind;
  bool ok = false;
  software_update::PackageDownload package;
};

// A flavour other than 1 counts as 0. Build comes before RunJob because SetBusy uses the buttons,
// and the handle is published before the query so that the refresh message can find the dialog.
// The closing Refresh shows what the file holds already; while a job runs, busy_ keeps the
// download button disabled even if a version is on offer.
UpdateDialog::UpdateDialog(int32_t flavour, QWidget* parent)
    : QuitRoutedDialog(parent), flavour_(flavour == 1 ? 1 : 0), handle_(shell::CreateWidgetHandle(this)) {
  setObjectName("23000");
  if (flavour_ == 1) {
    caption_ = UiText(kTextDownloadIpServer);
  } else {
    caption_ = UiText(IsClientStation != 0 ? kTextUpdateClientSoftware : kTextUpdateSoftware);
  }
  setWindowTitle(caption_);
  Build();
  SetUpdateDialogWindow(handle_);
  if (flavour_ == 0 && CloudLinkEnabledSetting()) {
    PublishAppVersion(0);  // the answer rewrites update.dat and sends the refresh message
  } else {
    const std::string url = software_update::VersionFileUrl(flavour_);
    const int32_t f = flavour_;
    RunJob([url, f] {
      auto r = std::make_unique<JobResult>();
      r->kind = JobResult::Kind::kVersionFile;
      r->ok = software_update::DownloadUrl(url.c_str(), nullptr, f) == software_update::kDownloadOk;
      return r;
    });
  }
  Refresh();
}

UpdateDialog::~UpdateDialog() {
  // The worker is joined first: it still posts to handle_, and destroying a joinable std::thread
  // ends the program. This waits for a running job to finish.
  if (worker_.joinable()) worker_.join();
  // JobEnded may not have run, so the wait cursor is taken off here to keep Qt's override stack
  // balanced.
  if (busy_) QApplication::restoreOverrideCursor();
  if (UpdateDialogWindow() == handle_) SetUpdateDialogWindow(nullptr);
  skin::UnsubclassContainer(this);
  shell::DestroyWidgetHandle(handle_);  // a result still queued is freed with the handle's messages
}

void UpdateDialog::Build() {
  setWindowIcon(QApplication::windowIcon());
  version_ = Named(new QLineEdit(this), kVersion);
  version_->setReadOnly(true);
  version_->setMinimumWidth(360);
  notes_ = Named(new QPlainTextEdit(this), kNotes);
  notes_->setReadOnly(true);
  notes_->setMinimumSize(360, 180);
  const QColor face = QApplication::palette().color(QPalette::Button);
  for (QWidget* field : {static_cast<QWidget*>(version_), static_cast<QWidget*>(notes_)}) {
    QPalette p = field->palette();
    p.setColor(QPalette::Text, QColor(0, 90, 255));
    p.setColor(QPalette::Base, face);
    field->setPalette(p);
  }
  download_ = Named(new QPushButton(caption_, this), kDownload);
  // Without this, Enter in the dialog could press the button, as QDialog makes its push buttons
  // auto-default.
  download_->setAutoDefault(false);
  download_->setMinimumWidth(200);
  quit_ = Named(new QPushButton(UiText(kTextQuit), this), kQuit);
  quit_->setAutoDefault(false);

  auto* top = new QVBoxLayout(this);
  top->addWidget(version_);
  top->addWidget(notes_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  if (flavour_ == 0 && IsClientStation == 0) {
    // A server station's caption is longer: the button is moved 20 pixels
    // to the left and made 40 pixels wider.
    download_->setMinimumWidth(download_->minimumWidth() + 40);
    buttons->addWidget(download_);
    buttons->addSpacing(20);
  } else {
    buttons->addWidget(download_);
    buttons->addSpacing(40);
  }
  buttons->addWidget(quit_);
  top->addLayout(buttons);

  skin::SubclassContainer(this);
  skin::SetContainerSetting(this, skin::kContainerBackground,
                            RGB(static_cast<uint8_t>(face.red()), static_cast<uint8_t>(face.green()),
                                static_cast<uint8_t>(face.blue())));
  skin::SubclassButton(this, download_);
  skin::LoadTemplate(download_, platform::JoinPath(TemplatesFolder, "update.3bt"));
  skin::SetPicture(download_, platform::JoinPath(TemplatesFolder, "update.jpg"));
  const std::u16string caption(reinterpret_cast<const char16_t*>(caption_.utf16()),
                               static_cast<size_t>(caption_.size()));
  skin::SetCaption(download_, caption);

  connect(download_, &QPushButton::clicked, this, [this] { Download(); });
  connect(quit_, &QPushButton::clicked, this, [this] { Quit(); });
}

// Reads the file anew, so it can be called whenever the file may have changed. A read failure is
// logged without a message box, and the offer is then judged from info as it stands. offered_ is
// kept because SetBusy needs it when a job ends.
void UpdateDialog::Refresh() {
  auto info = std::make_unique<UpdateInformation>();
  if (!ReadUpdateInformation(flavour_, *info)) LogError("Error opening update.dat", __LINE__, "update_dlg");
  char own[64] = {};
  GetOwnFileVersion(own, sizeof own);
  offered_ = IsUpdateOffered(*info, flavour_, own);
  download_->setEnabled(offered_ && !busy_);
  if (offered_) {
    version_->setText(FromCp(platform::FieldText(info->version, sizeof info->version)));
    notes_->setPlainText(FromCp(platform::FieldText(info->releaseNotes, sizeof info->releaseNotes)));
  } else {
    version_->setText(UiText(kTextUpToDate));
    notes_->clear();
  }
}

// Reads the file again instead of using what is displayed, so the URL is the one in the file at
// the click. The checks run before the worker starts, and a failed one returns with the dialog
// open and not busy.
void UpdateDialog::Download() {
  if (busy_) return;
  if (CurrentUser.rights[kUserGlobalAdministrator] == 0) {
    platform::MessageBoxU16(handle_, Text(kTextAccessDenied), Text(kTextError), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  auto info = std::make_unique<UpdateInformation>();
  if (!ReadUpdateInformation(flavour_, *info)) {
    LogError("Error opening update.dat", __LINE__, "update_dlg");
    platform::MessageBoxU16(handle_, Text(kTextErrorOpeningFile), Text(kTextError), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  const std::string folder = software_update::DownloadTargetFolder();
  const bool client = IsClientStation != 0;
  const std::string url = software_update::InstallerUrl(*info, flavour_, client);
  const std::string name =
      software_update::InstallerFileName(url, software_update::DefaultInstallerName(flavour_, client));
  if (folder.empty()) {
    LogError("Download Failed: no folder to download into", __LINE__, "update_dlg");
    FailureBox(handle_);
    return;
  }
  const std::string path = platform::JoinPath(folder, name);
  RunJob([url, path] {
    auto r = std::make_unique<JobResult>();
    r->kind = JobResult::Kind::kPackage;
    r->package = software_update::DownloadPackage(url, path);
    r->ok = r->package.ok;
    return r;
  });
}

// Joins the former thread first, because assigning to a joinable std::thread ends the program. The
// lambda holds the job and the handle but not the dialog; the result is made on the worker and
// travels with the message.
void UpdateDialog::RunJob(std::function<std::unique_ptr<JobResult>()> job) {
  if (worker_.joinable()) worker_.join();
  SetBusy(true);
  const HWND target = handle_;
  worker_ = std::thread([job = std::move(job), target] { platform::PostOwned(target, kJobEnded, 0, job()); });
}

void UpdateDialog::SetBusy(bool busy) {
  // Qt stacks override cursors, so a repeated call with the same value must not push or pop a
  // second time.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
  download_->setEnabled(!busy && offered_);
  quit_->setEnabled(!busy);
}

// Posting the message is the worker's last act, so the join is short; it leaves worker_ free for
// the next job. Busy is cleared even for a null result, or Quit would stay refused, and before the
// message boxes, or they would show under the wait cursor.
void UpdateDialog::JobEnded(std::unique_ptr<JobResult> r) {
  if (worker_.joinable()) worker_.join();
  SetBusy(false);
  if (r == nullptr) return;
  if (r->kind == JobResult::Kind::kVersionFile) {
    if (!r->ok) FailureBox(handle_);
    Refresh();
    return;
  }
  if (!r->ok) {
    FailureBox(handle_);
    return;
  }
  if (flavour_ == 1) {
    platform::MessageBoxU16(handle_, Text(kTextIpServerCopied), Text(kTextDownloadIpServer), MB_OK | MB_ICONINFORMATION);
    done(1);
    return;
  }
  const std::u16string caption(reinterpret_cast<const char16_t*>(caption_.utf16()),
                               static_cast<size_t>(caption_.size()));
  // Cancel is the default button, so a stray Enter does not start the installation.
  if (platform::MessageBoxU16(handle_, Text(kTextUpdateDownloaded), caption,
                              MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONEXCLAMATION) != IDOK) {
    return;  // the dialog stays open and the file where it is
  }
  // This comes before done and the shutdown request, so a failure leaves both the dialog and the
  // program running.
  if (!software_update::OpenVerifiedPackage(r->package.path, r->package.signature)) {
    FailureBox(handle_);
    return;
  }
  done(1);
  if (MainWindow != nullptr) PostMessage(MainWindow, kShutdownRequest, 0, 0);  // the installer replaces the program
}

// Returns 1 for the messages dealt with here and 0 for the rest. WM_CLOSE goes through Quit, so
// closing is refused while a job runs.
LRESULT UpdateDialog::Handle(UINT msg, WPARAM, LPARAM lParam) {
  switch (msg) {
    case kJobEnded:
      JobEnded(platform::TakeOwned<JobResult>(lParam));
      return 1;
    case kUpdateDialogRefresh:
      Refresh();
      return 1;
    case WM_CLOSE:
      Quit();
      return 1;
    default:
      return 0;
  }
}

void UpdateDialog::Quit() {
  if (busy_) return;  // the download ends first
  done(0);
}

void UpdateDialogProc(HWND owner, int32_t flavour) {
  UpdateDialog dialog(flavour, shell::WidgetForHandle(owner));
  dialog.exec();
}

void RunUpdateDialog(HWND owner, int32_t flavour) { UpdateDialogProc(owner, flavour); }
