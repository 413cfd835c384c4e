// Two small dialogs of the intercom's Configuration menu, each editing one
// field of one IP speaker unit's record: "Orvalent Listen options" (dialog
// 32180, whether the station may listen to the unit) and "FOB Address"
// (dialog 302, the ten jumpers of the unit's FOB address). Save writes the
// record read again and closes; Quit and the close box close without saving
// after the operator agrees. A unit whose record cannot be read asks to close
// at once.
#pragma once

#include <QDialog>
#include <QSize>

#include <array>
#include <cstdint>

#include "platform/win_types.h"

class QCheckBox;
class QLabel;
class QRadioButton;

class UnitFieldDialog : public QDialog {
 public:
  // Whether the unit's record was read at opening.
  bool Loaded() const { return loaded_; }
  virtual void Save() = 0;

 protected:
  UnitFieldDialog(uint32_t rtu, QWidget* parent);
  void reject() override;
  // The opening's close request when the record could not be read.
  void showEvent(QShowEvent* event) override;

  uint32_t rtu_;
  bool loaded_ = false;
  bool closing_ = false;
  bool asked_ = false;
};

class ListenOptionsDialog : public UnitFieldDialog {
 public:
  ListenOptionsDialog(uint32_t rtu, QWidget* parent = nullptr);
  // 32174 ('1'), 32175 ('2'), 32176 ('3').
  QRadioButton* Option(int index) const { return options_[index]; }
  QLabel* UnitName() const { return name_; }
  QLabel* UnitNumber() const { return number_; }
  void Save() override;

 private:
  std::array<QRadioButton*, 3> options_{};
  QLabel* name_ = nullptr;
  QLabel* number_ = nullptr;
};

class FobAddressDialog : public UnitFieldDialog {
 public:
  FobAddressDialog(uint32_t rtu, QWidget* parent = nullptr);
  QCheckBox* Jumper(int j) const { return jumpers_[j]; }
  void Save() override;

 private:
  std::array<QCheckBox*, 10> jumpers_{};
};

// "Changes will not be saved" (Warning, OK and Cancel): true when the operator
// agrees to close without saving.
bool AgreeToDropChanges();

// The small icon of the unit dialogs (463).
inline constexpr int kUnitDialogIcon = 463;
// Bitmap id of the station's bitmap table stretched to size into label (whose
// "picture" property names the bitmap); a bitmap the table lacks leaves the
// label empty.
void ShowStationPicture(QLabel* label, int bitmap, QSize size);

// Run the dialogs modally over owner's widget for RTU rtuNumber; 0.
int32_t ListenOptionsDialogProc(HWND owner, uint32_t rtuNumber);
int32_t FobAddressDialogProc(HWND owner, uint32_t rtuNumber);
