// The IP units' Program window without its widgets: the function table of
// one RTU (200 ProgramEntry), the shown entry's fields, the staged programs
// in rtu_temp.ini, and every command of the window (Add, Delete, Delete All,
// Download from RTU, the read-back, Save, Quit). The Qt dialog binds its
// controls to form() and calls these. UI thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "platform/win_types.h"
#include "station/rtuconfig/code_fields.h"
#include "station/core/program_commands.h"
#include "station/link/read_back_tables.h"
#include "station/rtuconfig/rtu_staging.h"

// The shown entry: its codes and program, and the unit's local inputs.
struct ProgramWindowForm : CodeFieldForm {
  std::array<bool, 4> inputChecked{};
  std::array<int, 4> inputMode{};      // 0 Momentary, 1 Continuous
  std::array<int, 4> inputPolarity{};  // 0 Normally Open, 1 Normally Closed
};

class FunctionTableModel {
 public:
  enum class AddResult { kAdded, kNothingSelected, kFull };
  enum class SaveResult { kSaved, kRefused, kWriteFailed };

  // Opens (or reloads) the window's state for RTU rtuNumber (1..): reads its
  // record, stages its section of rtu.ini, builds the table and shows entry
  // 0. False when the record cannot be read.
  bool Open(uint32_t rtuNumber, HWND owner = nullptr);

  uint32_t rtu() const { return rtu_; }
  const std::string& unitType() const { return unitType_; }
  uint32_t activationCodeKind() const { return codeKind_; }
  uint8_t firmwareMajor() const { return firmwareMajor_; }
  size_t maxFunctions() const { return maxFunctions_; }
  size_t currentIndex() const { return current_; }
  size_t lastIndex() const { return last_; }
  bool hasInputs() const;
  ProgramWindowForm& form() { return form_; }
  const ProgramWindowForm& form() const { return form_; }
  const std::vector<ProgramEntry>& table() const { return table_; }
  // The value of a key of the RTU's staged section ("" when absent).
  std::u16string Staged(const std::u16string& key) const;

  // Shows entry index in the form (TransferFunctionEntry, direction 0).
  void Show(size_t index);
  // Stores the form into entry index and rtu_temp.ini (direction 1). False
  // when rtu_temp.ini could not be written.
  bool Store(size_t index);

  // Moves to another entry (function list, up-down): only when the shown
  // entry passes ValidateCodeFields; true when the shown entry changed.
  bool SelectEntry(size_t index);

  // Adds a command after command position `after` of the program (-1: at
  // the end); text is its list text (name, or name-parameter).
  AddResult AddCommand(int code, const std::u16string& text, int after, int* inserted = nullptr);
  void RemoveCommand(size_t position);
  void RemoveAllCommands();
  // The program slots the shown program takes.
  size_t SlotsUsed() const;

  // "Add": a new function after the last; false when refused or at the maximum.
  bool AddFunction();
  // "Delete": the shown function; later ones move down one place.
  void DeleteFunction();
  // "Delete All" after the operator confirms; false when cancelled.
  bool DeleteAll();
  // Whether "Download from RTU" may be sent (not a client station, not only TETRA channels).
  bool DownloadAllowed() const;
  // "Download from RTU": clears the shown fields and queues the
  // read-configuration request to this window's RTU. False when not queued.
  bool DownloadFromRtu();
  // Message 1027: the read-back table (200 entries) of RTU rtu, whose
  // programs the decoder has written into rtu_temp.ini. Taken only when rtu
  // is this window's RTU; false (logged, nothing changed) otherwise.
  bool TakeReadBack(uint32_t rtu, const ProgramEntry* table);
  // Input check box n (0..3) set to checked: asks before taking an input
  // that names another function; returns the box's state afterwards.
  bool CheckInput(size_t n, bool checked);

  // "Save": the record's code entries and the RTU's section of rtu.ini. On a
  // failed write "Error writing file" is shown and everything stays.
  SaveResult Save();
  // "Quit": true when the operator confirms leaving without saving.
  bool ConfirmQuit();

 private:
  void LoadStaging();
  void SetStaged(const std::u16string& key, const std::u16string& value);
  void DeleteStaged(const std::u16string& key);
  bool FlushStaging();
  size_t CountStagedFunctions() const;
  void ResetInputs();

  HWND owner_ = nullptr;
  uint32_t rtu_ = 0;
  std::string unitType_;
  uint32_t codeKind_ = 0;
  uint8_t firmwareMajor_ = 0;
  size_t maxFunctions_ = 50;
  size_t current_ = 0;
  size_t last_ = 0;
  ProgramWindowForm form_;
  std::vector<ProgramEntry> table_;
  std::u16string section_;
  StagedSection staged_;
};

// direction 0 shows entry index, 1 stores it.
void TransferFunctionEntry(FunctionTableModel& model, size_t index, int direction);
