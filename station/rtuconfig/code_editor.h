// The activation-code editor without its widgets: the function table of one
// voice-siren or other programmable RTU (200 ProgramEntry, the first 50 with
// their activation codes), the shown entry's fields, the command programs
// staged in rtu_temp.ini, and every command of the window (Add, Delete,
// Delete All, Download from RTU, the read-back, Save, Quit). The Qt dialog
// binds its controls to form() and calls these. UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"
#include "station/rtuconfig/code_fields.h"
#include "station/core/program_commands.h"
#include "station/link/read_back_tables.h"
#include "station/rtuconfig/rtu_staging.h"

// The parameter an activation-code command asks for when it is added.
enum class CodeParameter : uint8_t {
  kNone,
  kVoiceNumber,   // digital voice number dialog: the message number
  kPowerLevel,    // power level dialog, attenuation form: "%02u db"; YD units only
  kAmbientLevel,  // power level dialog, ambient threshold form: "%02u db"
  kDelay,         // number entry dialog, delay form: the seconds typed
  kRepeat,        // number entry dialog, repeat form: the count typed
  kAmpZone,       // amplifier/zone dialog: the pattern of '1' and '0'
  kRelayTiming,   // relay timing dialog: "on,off,total"
};

// One command of the editor's vocabulary (opcodes 0..48 as rtu.ini stores them).
struct ActivationCommand {
  uint8_t opcode;
  int nameText;     // UI text of its name
  uint32_t colour;  // list text colour, 0x00RRGGBB (kCommandBlue ...)
  CodeParameter parameter;
};
inline constexpr int kHighestActivationOpcode = 48;

// The command of an opcode, or nullptr outside 0..48.
const ActivationCommand* FindActivationCommand(int opcode);
// The command list a unit offers, in list order: Ambient Attenuation after
// Power Attenuation for "YDNT-B" only, the four relay cycles before
// "Relay 1 On" only with firmware major >= 5 and minor >= 2.
std::vector<ActivationCommand> ActivationCommandsFor(std::string_view unitType, uint8_t firmwareMajor,
                                                     uint8_t firmwareMinor);

// The program of function number f (1..200) as the selected-command list
// shows it, rebuilt from the staged keys: steps 1, 2, ... while the step's
// opcode key is not empty and the slots used stay below 20. An opcode outside
// the vocabulary shows as "Invalid Value" and keeps its opcode.
std::vector<SelectedCommand> RebuildCommandList(const StagedSection& staged, size_t functionNumber);
// The slots a program takes: each command one plus its extra slots.
size_t ProgramSlots(const std::vector<SelectedCommand>& commands);

// The shown entry: the code fields, the program and the priority item.
struct CodeEditorForm : CodeFieldForm {
  int priority = 0;  // item of the priority list: priority - 1
};

// What the editor asks the operator for a command's parameter; each returns
// false when cancelled. The dialog fills these with the parameter dialogs.
struct CommandParameterAsker {
  std::function<bool(uint32_t highest, std::u16string* number)> voiceNumber;
  std::function<int32_t(int32_t form)> powerLevel;  // -1 when cancelled
  std::function<bool(int32_t form, std::u16string* text)> number;
  std::function<bool(std::u16string* pattern)> ampZone;
  std::function<bool(uint32_t times[3])> relayTiming;
};

class CodeEditorModel {
 public:
  enum class AddResult { kAdded, kNothingSelected, kFull, kCancelled, kRefused };
  enum class SaveResult { kSaved, kRefused, kWriteFailed };

  // Opens (or reloads) the editor for RTU rtuNumber (1..): reads its record,
  // stages its section of rtu.ini, builds the table and shows entry 0. False
  // when the record cannot be read.
  bool Open(uint32_t rtuNumber, HWND owner = nullptr);

  uint32_t rtu() const { return rtu_; }
  const std::string& unitType() const { return unitType_; }
  uint32_t decodeFormat() const { return decodeFormat_; }
  uint8_t firmwareMajor() const { return firmwareMajor_; }
  uint8_t firmwareMinor() const { return firmwareMinor_; }
  size_t currentIndex() const { return current_; }
  size_t lastIndex() const { return last_; }
  CodeEditorForm& form() { return form_; }
  const CodeEditorForm& form() const { return form_; }
  const std::vector<ProgramEntry>& table() const { return table_; }
  const StagedSection& staged() const { return staged_; }
  bool awaitingDownload() const { return awaitingDownload_; }

  // The block mode radios: "Multiple Block" checked; fixed (both radios
  // disabled, Multiple Block) for "YDNT-B" units.
  bool multipleBlock() const { return multipleBlock_; }
  bool blockModeFixed() const { return unitType_ == "YDNT-B"; }
  void SetMultipleBlock(bool on) { multipleBlock_ = blockModeFixed() || on; }
  // Whether the priority list and its label are shown.
  bool PriorityVisible() const;
  // The command list of this unit.
  std::vector<ActivationCommand> Commands() const {
    return ActivationCommandsFor(unitType_, firmwareMajor_, firmwareMinor_);
  }

  // Shows entry index in the form (TransferCodeEntry, show).
  void Show(size_t index);
  // Stores the form into entry index and rtu_temp.ini (TransferCodeEntry,
  // store). False when rtu_temp.ini could not be written.
  bool Store(size_t index);
  // Moves to another entry (function list, spin): the shown entry is stored
  // only when it passes ValidateCodeFields; true when the shown entry changed.
  bool SelectEntry(size_t index);

  // The list text of a command: its name, or for a command with a parameter
  // the name, a hyphen and the parameter asked through asker. kCancelled when
  // the operator cancelled, kRefused (with the box shown) for Power
  // Attenuation on a unit whose type does not start with "YD".
  AddResult ComposeCommandText(const ActivationCommand& command, const CommandParameterAsker& asker,
                               std::u16string* text) const;
  // Adds a command after command position `after` (-1: at the end) when its
  // slots fit; opcode -1 shows "Nothing Selected!".
  AddResult AddCommand(int opcode, const std::u16string& text, int after, int* inserted = nullptr);
  void RemoveCommand(size_t position);
  void RemoveAllCommands() { form_.commands.clear(); }
  size_t SlotsUsed() const { return ProgramSlots(form_.commands); }

  // "Add": a new, empty function after the last; false when refused or at 200.
  bool AddFunction();
  // "Delete": the shown function; later ones move down one place.
  void DeleteFunction();
  // "Delete All" after the operator confirms; false when cancelled.
  bool DeleteAll();
  // Whether "Download from RTU" is offered (not a client station, not only
  // TETRA channels).
  bool DownloadAllowed() const { return ReadConfigurationAllowed(); }
  // "Download from RTU": empties the shown fields and queues the
  // read-configuration request (6, or 6 'U' in Multiple Block mode) to the
  // RTU as its record reads now. False when not queued.
  bool DownloadFromRtu();
  // Message 1027: the read-back table of RTU rtu, whose programs the decoder
  // has written into rtu_temp.ini. Taken only when rtu is this editor's RTU
  // and while its download is awaited; false (and nothing changed) otherwise.
  bool TakeReadBack(uint32_t rtu, const ProgramEntry* table);

  // "Save": the record's code entries and block mode, then the RTU's section
  // of rtu.ini. A write that fails shows "Error writing file" and keeps the
  // editor, its edits and rtu_temp.ini.
  SaveResult Save();
  // "Quit": true when the operator confirms leaving without saving.
  bool ConfirmQuit();
  // Drops the staging copy (after Quit).
  void DiscardStaging();

 private:
  bool Flush();
  size_t CountStagedFunctions() const;

  HWND owner_ = nullptr;
  uint32_t rtu_ = 0;
  std::string unitType_;
  uint32_t decodeFormat_ = 0;
  uint8_t firmwareMajor_ = 0;
  uint8_t firmwareMinor_ = 0;
  bool multipleBlock_ = false;
  bool awaitingDownload_ = false;
  size_t current_ = 0;
  size_t last_ = 0;
  CodeEditorForm form_;
  std::vector<ProgramEntry> table_;
  StagedSection staged_;
};

// direction 1 stores entry index (controls to the entry and the staging
// ini); any other value shows it.
void TransferCodeEntry(CodeEditorModel& model, size_t index, int direction);
