// The function-selection dialog (36072) of the status windows: one function,
// chosen from the names the unit offers, sent to one RTU. It ends with 1
// after a function was sent, 0 on Quit or the close box.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "station/activation/quick_activation.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class FunctionSelectionDialog : public QDialog {
 public:
  // rtuNumber: the actual number of the RTU the status window shows.
  FunctionSelectionDialog(uint32_t rtuNumber, QWidget* parent = nullptr);
  ~FunctionSelectionDialog() override;

  // Choosing list item i (the wave-file and speech items ask for their text).
  void Choose(int index);
  // OK ("Send").
  void Send();

  QComboBox* Functions() const { return list_; }
  QLineEdit* TextField() const { return text_; }
  QPushButton* SendButton() const { return send_; }
  uint32_t VirtualNumber() const { return virtual_; }

 private:
  uint32_t virtual_ = 0;
  uint8_t code_ = 0;
  std::string chosenPath_;
  std::vector<FunctionChoice> choices_;
  QComboBox* list_ = nullptr;
  QLineEdit* text_ = nullptr;
  QPushButton* send_ = nullptr;
  HWND handle_ = nullptr;
};

int RunFunctionSelectionDialog(QWidget* parent, uint32_t rtuNumber);
