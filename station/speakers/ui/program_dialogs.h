// The IP units' Program window (dialog 32151 for the Orvalent units, 32208
// with the activation-code fields for the LN300) and its parameter dialogs
// Relay Timing (32120) and Channel busy hold off (32202). The window is a
// binder of its controls (object names are the control ids) to a
// FunctionTableModel; while it lives its handle is the link's
// kProgramEntry window: message 1027 delivers a read-back table, 1025
// reloads, WM_CLOSE quits. UI thread.
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>

#include "platform/win_types.h"
#include "station/rtuconfig/ui/function_table_widgets.h"
#include "station/speakers/function_table_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QSpinBox;

// Menu commands of the Program window.
inline constexpr int kProgramDownload = 5015;
inline constexpr int kProgramDelete = 5003;
inline constexpr int kProgramDeleteAll = 5004;
inline constexpr int kProgramSave = 5012;
inline constexpr int kProgramQuit = 5005;

class OrvalentFunctionsDialog : public QDialog {
 public:
  // Opens for RTU rtuNumber; template 32208 when the unit is an LN300.
  OrvalentFunctionsDialog(uint32_t rtuNumber, QWidget* parent = nullptr);
  ~OrvalentFunctionsDialog() override;

  int templateId() const { return templateId_; }
  HWND handle() const { return hwnd_; }
  FunctionTableModel& model() { return model_; }
  bool opened() const { return opened_; }
  // The station's messages to the window.
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  // A menu command or button (by control id), as the operator gives it.
  void Command(int id);
  // Double click in the command list (Add >) or the selected list (Remove).
  void AddSelectedCommand();
  void ShowEntryIndex(int index);
  void ToggleInput(int n, bool checked);

 protected:
  void reject() override;

 private:
  void Build();
  void Reload();
  void ReadForm();
  void WriteForm();
  void RefillFunctions();
  void Finish(int result);
  std::u16string AskParameter(const ProgramCommand& command, bool* cancelled);

  FunctionTableModel model_;
  uint32_t rtu_;
  int templateId_;
  HWND hwnd_ = nullptr;
  bool opened_ = false;
  bool finished_ = false;
  bool syncing_ = false;
  QMenuBar* menu_ = nullptr;
  FunctionTableHead head_;
  QListWidget* offered_ = nullptr;
  QListWidget* selected_ = nullptr;
  QCheckBox* inputs_[4] = {};
  QComboBox* modes_[4] = {};
  QComboBox* polarities_[4] = {};
  CodeFieldWidgets codes_;  // template 32208 only
  std::vector<ProgramCommand> commands_;
};

// Runs the Program window modally for the RTU selected in the main window
// (SelectedRtu); the result is 0.
int OrvalentFunctionsDialogProc(QWidget* parent);

// Relay Timing (32120): on, off and total seconds into times[0..2]. The
// total accepts up to 65535 on units with a 16-bit total, else 255. 1 after
// OK, 0 when closed.
class RelayTimingDialog : public QDialog {
 public:
  RelayTimingDialog(bool wideTotal, QWidget* parent = nullptr);
  QLineEdit* edit(int i) const { return edits_[i]; }
  void Accept();
  uint32_t times[3] = {};

 private:
  QLineEdit* edits_[3] = {};
};
int RelayTimingDialogProc(QWidget* parent, bool wideTotal, uint32_t times[3]);

// Channel busy hold off (32202): seconds 0..30 and the action on time-out.
#pragma pack(push, 1)
struct HoldOffSetting {
  uint8_t seconds;
  uint8_t unused;
  uint16_t action;  // 'S' send, 'A' abort
};
#pragma pack(pop)
static_assert(sizeof(HoldOffSetting) == 4);

class HoldOffDialog : public QDialog {
 public:
  explicit HoldOffDialog(QWidget* parent = nullptr);
  QLineEdit* seconds() const { return seconds_; }
  void ChooseSend(bool send);
  // OK: true (and the dialog ends with 1) for 0..30; else "Invalid Value".
  bool Accept();
  HoldOffSetting setting{};

 private:
  QLineEdit* seconds_ = nullptr;
  class QRadioButton* abort_ = nullptr;
  class QRadioButton* send_ = nullptr;
};
int HoldOffDialogProc(QWidget* parent, HoldOffSetting* setting);
