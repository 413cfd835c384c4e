// The "Update RTU Firmware" window (dialog 32199, FirmwareUpdateDialogProc): a
// binder of its controls (object names are the control ids) to a
// FirmwareUpdate. While it lives its handle is the link's kFirmwareUpdate
// window; WM_CLOSE and Quit end it only while idle. UI thread.
#pragma once

#include <QDialog>

#include <memory>

#include "platform/win_types.h"
#include "station/rtuconfig/firmware_update.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

// Control ids.
inline constexpr int kFirmwareTypeList = 1812;
inline constexpr int kFirmwareSiteList = 1595;
inline constexpr int kFirmwareSelectedList = 1042;
inline constexpr int kFirmwareAdd = 31159;
inline constexpr int kFirmwareAddAll = 31162;
inline constexpr int kFirmwareRemove = 31160;
inline constexpr int kFirmwareRemoveAll = 31161;
inline constexpr int kFirmwarePath = 1483;
inline constexpr int kFirmwareSelect = 1681;
inline constexpr int kFirmwareSend = 1799;
inline constexpr int kFirmwareShowVersion = 1806;
inline constexpr int kFirmwareProgress = 1804;
inline constexpr int kFirmwareStatusList = 32142;
inline constexpr int kFirmwareQuit = 2;

class FirmwareUpdateDialog : public QDialog, public FirmwareUpdateView {
 public:
  explicit FirmwareUpdateDialog(QWidget* parent = nullptr);
  ~FirmwareUpdateDialog() override;

  HWND handle() const { return hwnd_; }
  FirmwareUpdate& update() { return *update_; }
  // A command (by control id), as the operator gives it.
  void Command(int id);

  void ListsChanged() override;
  void StatusCleared() override;
  void StatusAdded() override;
  void ProgressChanged() override;

 protected:
  void reject() override;

 private:
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  void Build();
  void Close();

  HWND hwnd_ = nullptr;
  std::unique_ptr<FirmwareUpdate> update_;
  QComboBox* types_ = nullptr;
  QListWidget* sites_ = nullptr;
  QListWidget* selected_ = nullptr;
  QLineEdit* path_ = nullptr;
  QPushButton* send_ = nullptr;
  QPushButton* showVersion_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QListWidget* status_ = nullptr;
};

// The window's procedure: runs it modally; 0.
int32_t FirmwareUpdateDialogProc(QWidget* parent);
// Runs the window modally over the owner (the main window). UI thread.
void RunFirmwareUpdateDialog(HWND owner);
