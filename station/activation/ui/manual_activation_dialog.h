// The windows of Manual Activation (146) and Select Site(s) (151).
#pragma once

#include <QDialog>
#include <cstdint>

#include "platform/win_types.h"
#include "station/activation/activation_record.h"
#include "station/activation/ui/composer_pages.h"

class QLabel;
class QListWidget;
class QTabBar;

// Manual Activation's working record, kept for the whole run and cleared at
// each opening.
extern ActivationRecord ManualActivationRecord;

class ManualActivationDialog : public QDialog {
 public:
  explicit ManualActivationDialog(QWidget* parent = nullptr);
  ~ManualActivationDialog() override;

  // Send (12015), Cancel All (12017), Quit (12016).
  void Send();
  void CancelAll();
  void Quit();
  void reject() override { Quit(); }
  void ChooseTab(int index);
  // The once-a-second WM_TIMER of the housekeeping.
  void Tick();
  // The station's messages to the window's handle.
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);

  HWND WindowHandle() const { return handle_; }
  QTabBar* Tabs() const { return tabs_; }
  const ComposerTabs& Pages() const { return pages_; }
  QLabel* StatusText() const { return status_; }
  QListWidget* SendStatus() const { return sendStatus_; }
  QPushButton* SendButton() const { return send_; }
  QPushButton* CancelAllButton() const { return cancelAll_; }
  uint32_t Countdown() const { return countdown_; }
  bool VoiceSet() const { return voiceSet_; }
  bool ShowsActivePicture() const { return activePicture_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void ShowPicture(bool active);

  ComposerTabs pages_;
  QTabBar* tabs_ = nullptr;
  QLabel* picture_ = nullptr;
  QLabel* status_ = nullptr;
  QListWidget* sendStatus_ = nullptr;
  QPushButton* send_ = nullptr;
  QPushButton* cancelAll_ = nullptr;
  QPushButton* quit_ = nullptr;
  HWND handle_ = nullptr;
  uint32_t countdown_ = 0;
  bool voiceSet_ = false;
  bool activePicture_ = false;
  bool ending_ = false;
};

class SelectSitesDialog : public QDialog {
 public:
  SelectSitesDialog(ActivationRecord* caller, QWidget* parent = nullptr);
  ~SelectSitesDialog() override;

  // Send (12019): ends with the result of the send, or stays open.
  void Send();

  HWND WindowHandle() const { return handle_; }
  DestinationPicker* Picker() const { return picker_; }

 private:
  ActivationRecord* caller_;
  DestinationPicker* picker_ = nullptr;
  HWND handle_ = nullptr;
};
