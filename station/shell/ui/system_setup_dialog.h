// The System Setup dialog: one modeless window (StationWindow::kSystemSetup)
// whose controls show a SystemSetupForm (system_setup_form.h), with its
// channel page, its code-name list and its menu (163). Every control carries
// its number as its object name ("1450", "1420", ...).
//
// Messages to its handle: WM_USER+1 loads it again (a new record arrived from
// the server station); WM_COMMAND 36 (Quit), WM_CLOSE and WM_DESTROY, which
// the main window sends at logout, minimise and shutdown, close it at once,
// without the question and without writing anything. The operator's Quit and
// close box ask UI text 114 first.
#pragma once

#include <QDialog>
#include <QPointer>

#include "platform/messages.h"
#include "station/core/ui/com_port_list.h"
#include "station/shell/system_setup.h"
#include "station/shell/ui/system_setup_form.h"

class CodeNameList;
class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTimeEdit;
class QWidget;

class SystemSetupDialog : public QDialog {
 public:
  explicit SystemSetupDialog(QWidget* parent = nullptr);
  ~SystemSetupDialog() override;

  HWND handle() const { return hwnd_; }
  // The messages of its handle (see above).
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);

  // Load: the record re-read and shown, channel 1 current.
  void Load();
  // Save (menu 121): true when saved; the dialog then closes.
  bool Save();
  // Quit (menu 36): asks, and closes without writing on OK.
  void Quit();
  // Reconnect (button 1422).
  void Reconnect();
  // The controls' values as a form (the channel page stored first).
  SystemSetupForm Gather();
  // The menu command of that number, as the menu runs it.
  void RunMenuCommand(int command);
  QAction* MenuAction(int command) const;

  // The channel page of the current channel: operation 1 load, 0 store.
  void ChannelPage(int operation);
  int CurrentChannel() const { return channel_; }
  // Steps to channel 1..4 as the spin control does.
  void StepToChannel(int channel);
  const ChannelStaging& Staging() const { return form_.staging; }

  template <class T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id));
  }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildControls();
  void BuildMenu();
  void ShowForm(const SystemSetupForm& form);
  void UpdatePollPickers();
  void TransportChanged(int item);
  void ModeChanged();
  void CloseSilently();
  uint8_t StagedKind() const;

  HWND hwnd_ = nullptr;
  SystemSetupForm form_;
  int channel_ = 1;
  bool loading_ = false;
  bool closing_ = false;
  CodeNameList* codeNames_ = nullptr;
  QCheckBox* pollSet_[4] = {};
  QTimeEdit* pollTime_[4] = {};
};

// System Setup's channel page on the dialog's staging block: channel 1..4,
// operation 0 store, 1 load.
void SystemSetupChannelPage(SystemSetupDialog* dialog, int channel, int operation);

// The open System Setup dialog, or null.
SystemSetupDialog* OpenSystemSetupDialog();
