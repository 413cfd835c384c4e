// The siren program dialog without its widgets: the six function slots of a
// siren controller ("KTW" family), a Whelen unit or a "DIV-800" controller.
// Each slot binds an activation code (DTMF, A/B tones or EAS event) to a
// function and carries the timing of the four relays, the electronic siren
// function of "KTW Electronic" units and the Whelen function. The model
// edits a working copy of the six slots, fetches the slots stored in the RTU
// ("Download from RTU"), and on Save writes them into the RTU's record. The
// Qt dialog binds its controls to form() and calls these. UI thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win_types.h"
#include "station/link/read_back_tables.h"
#include "station/rtuconfig/code_fields.h"

struct RtuRecord;

// One slot as the dialog and the read-back decoders hold it.
using SirenSlot = ControllerProgramEntry;
inline constexpr size_t kSirenSlots = kControllerProgramEntries;

// The Whelen functions, in list order: item text and the code stored.
struct WhelenFunction {
  const char16_t* text;
  uint8_t code;
};
inline constexpr size_t kWhelenFunctionCount = 48;
extern const WhelenFunction kWhelenFunctions[kWhelenFunctionCount];
// The list item of a Whelen code; 0 (the empty item) when none has it.
int WhelenItemOfCode(uint8_t code);

// The electronic siren functions of "KTW Electronic" units, in cycle order.
inline constexpr size_t kElectronicSirenFunctionCount = 8;
extern const char* const kElectronicSirenFunctions[kElectronicSirenFunctionCount];
// The function after text in the cycle; "WAIL" after "CANCEL" and after any
// text not in the list.
std::u16string NextElectronicSirenFunction(const std::u16string& text);

// The relay timing grid: rows relays 1..4, columns in this order.
enum RelayColumn : size_t { kInitialOff, kInitialOn, kOn, kOff, kTotal, kRelayColumns };
inline constexpr size_t kRelays = 4;
// The characters a grid column takes: "Initial On" and "Total" 6, the others 5.
constexpr size_t RelayFieldLimit(size_t column) { return column == kInitialOn || column == kTotal ? 6 : 5; }

// The shown slot: the code fields (the function count is 6), the relay
// grid, the siren function and the two list selections.
struct SirenSlotForm : CodeFieldForm {
  std::u16string relay[kRelays][kRelayColumns];
  std::u16string sirenFunction;  // "Not Applicable" for units other than "KTW Electronic"
  int priority = -1;             // item of the hidden priority list ("01".."06"), -1 none
  int whelen = -1;               // item of the Whelen list, -1 none
};

class SirenProgramModel {
 public:
  enum class SaveResult { kSaved, kRefused, kWriteFailed };
  enum class SpinResult { kSame, kRefused, kMoved };

  // Opens (or, on WM_USER+1, reloads) the dialog for RTU rtuNumber (1..):
  // reads its record, builds the table (codes into the escaped form) and
  // shows slot 1. Unsaved edits are lost. False when the record cannot be read.
  bool Open(uint32_t rtuNumber, HWND owner = nullptr);

  uint32_t rtu() const { return rtu_; }
  const std::string& unitType() const { return unitType_; }
  // "Unit Address": the RTU's virtual number; "Unit Type".
  const std::u16string& unitAddress() const { return unitAddress_; }
  size_t currentIndex() const { return current_; }
  SirenSlotForm& form() { return form_; }
  const SirenSlotForm& form() const { return form_; }
  const std::array<SirenSlot, kSirenSlots>& table() const { return table_; }
  bool awaitingDownload() const { return awaitingDownload_; }

  // What the unit offers: the tones by decode format 0, the EAS list by
  // decode format 1 (neither for other formats), no DTMF field and no step
  // button for "DIV-800", the siren function for "KTW Electronic" only, the
  // Whelen list for "YLT Whelen® Omni" and "YLT Whelen® Rot" only.
  bool tonesEnabled() const { return decodeFormat_ == 0; }
  bool easEnabled() const { return decodeFormat_ == 1; }
  bool dtmfEnabled() const { return unitType_ != "DIV-800"; }
  bool stepEnabled() const { return unitType_ != "DIV-800"; }
  bool electronicSiren() const { return unitType_ == "KTW Electronic"; }
  bool whelenVisible() const;

  // ShowSirenSlot: slot index into the form.
  void Show(size_t index);
  // StoreSirenSlot: the form into slot index.
  void Store(size_t index);
  // ValidateSirenSlot: 0 valid, 1 invalid (with the box shown). Relay times
  // out of range are emptied in the form.
  int32_t Validate(size_t index);

  // The spin control's end of a spin to index: the same slot plays the
  // "invalid" sound and changes nothing; otherwise "keypress" plays and, when
  // the shown slot is valid, it is stored and the new one shown.
  SpinResult Spin(int index);
  // The step button: the next electronic siren function ("KTW Electronic" only).
  void StepSirenFunction();

  // "Delete": empties the shown slot's codes and times, "WAIL", stores it.
  void Delete();
  // "Delete All" after the operator confirms: all six slots so; false when cancelled.
  bool DeleteAll();
  // Whether "Download from RTU" is offered.
  bool DownloadAllowed() const;
  // "Download from RTU": empties the form and queues the read-configuration
  // request 6 'U' to the RTU as its record reads now. False when not queued.
  bool DownloadFromRtu();
  // Message 1027: the six slots read back from the RTU. Taken only while
  // this dialog's download is awaited; false (nothing changed) otherwise.
  bool TakeReadBack(const SirenSlot* table);

  // "Save": validates, stores the shown slot, re-reads the record, puts the
  // six slots in and writes it once, then announces the RTU to the client
  // stations. A failed write shows "Error writing file" and keeps the
  // dialog and its edits.
  SaveResult Save();
  // "Quit": true when the operator confirms "Changes will not be saved".
  bool ConfirmQuit();

  // The event sound player (tests record the sounds).
  std::function<int(const char*)> playSound;

 private:
  void EmptyForm();

  HWND owner_ = nullptr;
  uint32_t rtu_ = 0;
  std::string unitType_;
  std::u16string unitAddress_;
  uint32_t decodeFormat_ = 0;
  bool awaitingDownload_ = false;
  size_t current_ = 0;
  SirenSlotForm form_;
  std::array<SirenSlot, kSirenSlots> table_{};
};

// The slots of a record (codes in the escaped form), and back (codes in the
// plain form, at most 12 characters). Save changes only these fields.
void LoadSirenSlots(const RtuRecord& rec, SirenSlot* table);
void SaveSirenSlots(const SirenSlot* slots, RtuRecord& rec);
