// The controls the function-table windows (the Activation Code window, the IP
// units' Program window) share: the menu, the head (unit type 5006, address
// 5007, function name 5008 and count 5009, function list 1656, spin 1447,
// Add 5011), the code fields (DTMF 5010, A tone 609, B tone 610, EAS 1377)
// and the two command lists with their buttons (Add > 31159, < Remove 31160,
// < Remove All 31161). Object names are the control ids.
#pragma once

#include <functional>
#include <initializer_list>
#include <utility>

#include "station/rtuconfig/code_fields.h"

class QBoxLayout;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QSpinBox;
class QWidget;

// A menu bar on root with the items {command id, UI text}, each calling command.
QMenuBar* AddFunctionTableMenu(QWidget* window, QBoxLayout* root, std::initializer_list<std::pair<int, int>> items,
                               const std::function<void(int)>& command);

struct FunctionTableHead {
  QLabel* unitType = nullptr;
  QLabel* address = nullptr;
  QLabel* functionName = nullptr;
  QLabel* functionCount = nullptr;
  QComboBox* functions = nullptr;
  QSpinBox* spin = nullptr;
};
// The head on root; Add calls command(5011).
FunctionTableHead AddFunctionTableHead(QWidget* window, QBoxLayout* root, int spinMax,
                                       const std::function<void(int)>& command);
// Shows the unit type and the virtual site number of RTU rtuNumber.
void ShowUnitHead(const FunctionTableHead& head, const std::string& unitType, uint32_t rtuNumber);

struct CodeFieldWidgets {
  QLineEdit* dtmf = nullptr;
  QLineEdit* toneA = nullptr;
  QLineEdit* toneB = nullptr;
  QComboBox* eas = nullptr;  // editable, the 53 EAS events
};
// The code fields in rows 0..2 of grid, their labels in parent.
CodeFieldWidgets AddCodeFieldWidgets(QWidget* parent, QGridLayout* grid, int toneMaxLength);
void ShowCodeFields(const CodeFieldWidgets& w, const CodeFieldForm& form);
void ReadCodeFields(const CodeFieldWidgets& w, CodeFieldForm& form);

// The command lists 5014 (offered) and 5013 (selected) side by side on root,
// with their labels and the three buttons between them (each calling
// command with its id); a double click offers Add > (31159) or < Remove (31160).
void AddCommandLists(QWidget* window, QBoxLayout* root, QListWidget* offered, QListWidget* selected,
                     const std::function<void(int)>& command);
