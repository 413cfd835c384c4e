// The "RTU Configuration" dialog (dialog 500, menu 170): a binder of its
// controls (object names are the control ids) to a ConfigDialogModel. While
// it is open its handle is the link's kConfig window: WM_USER+3 (message
// 1027) shows a parameter report, WM_USER+1 reloads, WM_CLOSE quits. UI thread.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

#include "platform/win_types.h"
#include "station/rtuconfig/config_dialog_model.h"

class QAbstractButton;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QRadioButton;

class ConfigDialog : public QDialog {
 public:
  // Opens for SelectedRtu and loads it.
  explicit ConfigDialog(QWidget* parent = nullptr);
  ~ConfigDialog() override;

  HWND handle() const { return hwnd_; }
  ConfigDialogModel& model() { return model_; }
  bool finished() const { return finished_; }
  // The station's messages to the dialog (ConfigDialogProc).
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  // A menu command or a control's command, by id, as the operator gives it.
  void Command(int id);
  // The unit type rules for a type text, on the controls as they stand.
  void ApplyTypeRules(const std::string& unitType);

 protected:
  void reject() override;
  void showEvent(QShowEvent* event) override;

 private:
  void Build();
  void Load();
  void ReadForm();
  void WriteForm();
  void ApplyStates(const std::vector<ControlState>& states);
  void SetAttenuation(int form);
  void Finish();
  template <typename W>
  W* Control(int id) const;

  ConfigDialogModel model_;
  HWND hwnd_ = nullptr;
  bool finished_ = false;
  bool syncing_ = false;
  QMenuBar* menu_ = nullptr;
  QListWidget* unitTypes_ = nullptr;
  QGroupBox* paGroup_ = nullptr;
};

// Runs the "RTU Configuration" dialog (dialog 500, ConfigDialogProc) modally
// for SelectedRtu; it always ends with 0. UI thread.
int32_t RunConfigDialog(HWND owner);
// The dialog procedure: the station's messages to the open dialog.
LRESULT ConfigDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
// Enables and disables the dialog's controls by unit type and captions its
// PA group (the unit type rules).
void EnableConfigControlsForType(HWND dialog, const char* unitType);
