// The update dialog (23000, "Update Software"): the version on offer in
// update.dat (flavour 0, the station's own update) or update_vrntip.dat
// (flavour 1, the IP server package), its release notes, and the download of
// the role's installer package with its signature (station/integrations/
// software_update.h). Opening asks for a fresh version answer: through the
// cloud link when it is enabled (flavour 0), else from the version file of the
// storage. Every download runs on a worker thread with the wait cursor and the
// dialog's buttons disabled; its end comes back as a message to the dialog's
// handle. WM_USER+1 to the handle (UpdateDialogWindow()) rereads the file.
// Controls carry their identifiers as object names. UI thread.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/win_types.h"
#include "station/core/ui/quit_routed_dialog.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace update_dialog {
inline constexpr int kDownload = 1899, kQuit = 1211, kVersion = 1483, kNotes = 36155;
}  // namespace update_dialog

class UpdateDialog : public shell::QuitRoutedDialog {
 public:
  explicit UpdateDialog(int32_t flavour, QWidget* parent = nullptr);
  ~UpdateDialog() override;

  template <typename T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id));
  }
  HWND Window() const { return handle_; }
  int32_t Flavour() const { return flavour_; }
  // True while a download runs on the worker.
  bool Busy() const { return busy_; }
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);

  void Refresh();
  void Download();
  void Quit() override;

 private:
  struct JobResult;
  void Build();
  void RunJob(std::function<std::unique_ptr<JobResult>()> job);
  void JobEnded(std::unique_ptr<JobResult> result);
  void SetBusy(bool busy);

  int32_t flavour_;
  HWND handle_ = nullptr;
  bool busy_ = false;
  bool offered_ = false;
  std::thread worker_;
  QString caption_;
  QPushButton* download_ = nullptr;
  QPushButton* quit_ = nullptr;
  QLineEdit* version_ = nullptr;
  QPlainTextEdit* notes_ = nullptr;
};

// Runs dialog 23000 modally over owner with the flavour (0 or 1).
void UpdateDialogProc(HWND owner, int32_t flavour);
void RunUpdateDialog(HWND owner, int32_t flavour);
