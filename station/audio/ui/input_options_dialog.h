// "Orvalent Input Options" (dialog 277, from the intercom's Configuration
// menu): the per-unit editor of the IP speaker units' input options
// (station/audio/input_options.h). One unit at a time; the arrows step to
// the next unit, saving the one left; Save saves and closes; Copy to All
// Sites saves the values as every unit of the same type's and closes; Quit
// and the close box close without saving after the operator agrees.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "station/audio/input_options.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

// What the dialog asks of the higher folders' windows; the shell fills the
// table at start-up (an entry left null gives no names). UI thread.
struct InputOptionsSources {
  // The mass-notification dialog's operation 6: the server's template names,
  // each followed by ";"; false when nothing was delivered.
  bool (*plexnoteTemplates)(HWND owner, std::string& names);
  // FillTemplateList: combo box control of dialog gets the empty choice and
  // the activation template names of templates.dat (kind 1); 1 (after its
  // message) when the file could not be read.
  int32_t (*fillTemplateList)(QWidget* dialog, int control, int kind);
};
InputOptionsSources& InputOptionSources();

class InputOptionsDialog : public QDialog {
 public:
  struct Row {
    QLineEdit* name;
    QCheckBox* callRequest;
    QLabel* label;
    QLineEdit* wave;
    QPushButton* browse;
    QComboBox* plexnote;
    QComboBox* activation;
    QComboBox* polarity;
  };

  InputOptionsDialog(uint32_t rtu, QWidget* parent = nullptr);

  // The unit being edited; 0 when its record could not be read at opening
  // (a unit of a type without input options is current, without data).
  uint32_t CurrentUnit() const { return current_; }
  const Row& RowOf(uint32_t input) const { return rows_[input - 1]; }
  QScrollBar* Arrows() const { return arrows_; }
  QLabel* PolarityCaption() const { return polarityCaption_; }
  QLabel* Picture() const { return picture_; }
  QLineEdit* UnitName() const { return unitName_; }

  // LoadSaveInputOptions for the dialog.
  int8_t LoadSave(uint32_t rtu, bool save);
  // The arrows reported position p.
  void Step(int position);
  void Browse(uint32_t input);
  void Save();
  void CopyToAllSites();

 protected:
  void reject() override;

 private:
  void ShowUnit(const InputModel& model);
  UnitInputOptions Values(const InputModel& model) const;

  std::array<Row, kMaxUnitInputs> rows_{};
  QScrollBar* arrows_ = nullptr;
  QLabel* polarityCaption_ = nullptr;
  QLabel* picture_ = nullptr;
  QLineEdit* siteNumber_ = nullptr;
  QLineEdit* unitName_ = nullptr;
  QLineEdit* unitAddress_ = nullptr;
  uint32_t current_ = 0;
  bool stepping_ = false;
  bool closing_ = false;
};

// Loads (save 0) or stores (save 1) unit rtu's options in the dialog (an
// InputOptionsDialog): 0 done, -1 when the unit's record cannot be read or its
// type has no input options.
int8_t LoadSaveInputOptions(QWidget* dialog, uint32_t rtu, int save);
// Empties combo box comboId of dialog, adds the empty choice and then the
// names of list (each followed by ";"), stopping after 255 names or at the
// first of 255 characters or more.
void FillComboFromList(QWidget* dialog, int comboId, const char* list);
// Runs the dialog modally over owner's widget for RTU rtuNumber; 0.
int32_t InputOptionsDialogProc(HWND owner, uint32_t rtuNumber);
