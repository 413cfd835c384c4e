// The "Remote Vrnt Sync" dialog (156): whether this station accepts the files
// peer stations send, and which groups of its own files to send to them.
#pragma once

#include <QDialog>

#include "platform/messages.h"

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

class SyncDialog : public QDialog {
 public:
  explicit SyncDialog(QWidget* parent);
  ~SyncDialog() override;

  HWND WindowHandle() const { return handle_; }
  QRadioButton* EnabledButton() const { return enabled_; }
  QRadioButton* DisabledButton() const { return disabled_; }
  QCheckBox* SystemBox() const { return system_; }
  QCheckBox* RtuBox() const { return rtu_; }
  QCheckBox* MapBox() const { return map_; }
  QPushButton* SendButton() const { return send_; }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Init();
  void Send();
  void Close();

  QRadioButton* enabled_ = nullptr;
  QRadioButton* disabled_ = nullptr;
  QCheckBox* system_ = nullptr;
  QCheckBox* rtu_ = nullptr;
  QCheckBox* map_ = nullptr;
  QPushButton* send_ = nullptr;
  QGroupBox* allowGroup_ = nullptr;
  QGroupBox* sendGroup_ = nullptr;
  HWND handle_ = nullptr;
  bool closing_ = false;
};

// The dialog's window procedure: WM_INITDIALOG, WM_SHOWWINDOW, WM_COMMAND 1426
// (Send) and 2 (Esc), WM_CLOSE (stores the permission and ends the dialog).
LRESULT SyncDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs the dialog modally over owner (main-menu command 112).
void RunSyncDialog(HWND owner);
