// The siren program dialog (template 9000, title "Program", the menu of the
// activation-code editor): a binder of its controls (object names are the
// control ids) to a SirenProgramModel. While it lives its handle is the
// link's kProgram window (SirenProgramWindow): WM_USER+1 reloads from the
// record, message 1027 (WM_USER+3) delivers the six slots read back from the
// RTU, WM_CLOSE quits. UI thread.
#pragma once

#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "platform/win_types.h"
#include "station/rtuconfig/siren_program.h"
#include "station/rtuconfig/ui/function_table_widgets.h"
#include "station/rtuconfig/ui/link_window_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Controls of the dialog beyond the shared code fields and menu.
inline constexpr int kSirenUnitType = 5006;
inline constexpr int kSirenUnitAddress = 5007;
inline constexpr int kSirenFunctionName = 5008;
inline constexpr int kSirenFunctionEntries = 5009;
inline constexpr int kSirenSpin = 1447;
inline constexpr int kSirenRelayFirst = 9100;  // 9100 + 10 x relay index + column
inline constexpr int kSirenFunctionField = 9150;
inline constexpr int kSirenStep = 9151;
inline constexpr int kSirenWhelenLabel = 9159;
inline constexpr int kSirenWhelenList = 9160;
inline constexpr int kSirenPriorityLabel = 9169;
inline constexpr int kSirenPriorityList = 9170;

// The slot spin: an arrow press reports where it would go (the same slot at
// either end) instead of changing the value itself.
class SirenSlotSpin : public QSpinBox {
 public:
  // The slot changes only by its arrows (through Spin): a typed number would
  // leave the spin showing another slot than the dialog.
  explicit SirenSlotSpin(QWidget* parent) : QSpinBox(parent) { lineEdit()->setReadOnly(true); }
  std::function<void(int)> onStep;
  void stepBy(int steps) override {
    const int to = std::clamp(value() + steps, minimum(), maximum());
    if (onStep) onStep(to);
  }
};

class SirenProgramDialog : public LinkWindowDialog {
 public:
  SirenProgramDialog(uint32_t rtuNumber, QWidget* parent = nullptr);

  SirenProgramModel& model() { return model_; }
  bool opened() const { return opened_; }
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // A menu command or button (by control id), as the operator gives it.
  void Command(int id);
  // The end of a spin action towards slot index.
  void SpinTo(int index);

 protected:
  void Quit() override;

 private:
  void Build();
  void Reload();
  void ReadForm();
  void WriteForm();

  uint32_t rtu_;
  bool opened_ = false;
  SirenProgramModel model_;
  QLabel* unitType_ = nullptr;
  QLabel* address_ = nullptr;
  QLabel* functionName_ = nullptr;
  QLabel* functionEntries_ = nullptr;
  SirenSlotSpin* spin_ = nullptr;
  CodeFieldWidgets codes_;
  QLineEdit* relay_[kRelays][kRelayColumns] = {};
  QLineEdit* sirenFunction_ = nullptr;
  QPushButton* step_ = nullptr;
  QLabel* whelenLabel_ = nullptr;
  QComboBox* whelen_ = nullptr;
  QComboBox* priority_ = nullptr;
};

// The dialog's procedure: runs it modally for RTU SelectedRtu + 1; its result.
int SirenProgramDialogProc(QWidget* parent);
