// Status-window coordination and quick activation: one status window open at
// a time, the one that fits the selected RTU's unit type; the notice that a
// record changed; and the two quick paths that send one function to one RTU,
// the all-call or a zone. UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"
#include "station/activation/activation_record.h"
#include "station/activation/side_output_services.h"
#include "station/link/status_windows.h"

struct BaseRecord;
struct RtuRecord;

// The family whose status window shows a unit type.
StatusFamily StatusFamilyForUnitType(std::string_view unitType);
// The parent last given to OpenStatusWindow; the status windows pass it back
// when the operator steps to another RTU.
extern HWND StatusWindowParent;
// Reads the record of SelectedRtu, closes the other families' windows and
// opens or focuses the window of its family; the opener's result (0 when the
// record cannot be read).
int32_t OpenStatusWindow(HWND parent);
// NotifyRtuUpdated (station/link/status_windows.h) tells the open windows that
// a record changed.

// ---- the function-selection dialog (36072) -----------------------------------

// How many stored function names the dialog offers a unit type.
uint32_t FunctionNameCount(std::string_view unitType);
struct FunctionChoice {
  std::u16string text;
  uint8_t code;  // the activation record's function code
};
// The list of the dialog: the stored names (codes 1..50, then 61..), then
// Master Reset, Quiet Test and Cancel, and the announcements and the sign
// time sync when more than 6 names are offered.
std::vector<FunctionChoice> FunctionChoices(const BaseRecord& settings, uint32_t nameCount);
// The name the record of a quick activation carries for a code.
std::u16string QuickActivationName(const BaseRecord& settings, uint8_t code);
// The one-RTU record the dialog sends: function, WAV path (code 55), speech
// text (code 57), destination {0x10101, virtual number}, flags 0x01, the name.
ActivationRecord BuildQuickActivation(const BaseRecord& settings, uint8_t code, uint32_t virtualNumber,
                                      std::u16string_view text);
// OK of the dialog: Live PA opens the public-address window (refused on a
// client station with UI text 356); any other code runs ActivateRecord.
void SendQuickActivation(HWND dialog, const ActivationRecord& record);

// One function to an actual RTU number, the all-call (GroupAddressBase) or a
// zone (GroupAddressBase + 1 .. + 16); the result of ActivateRecord.
uint32_t ActivateFunctionOnRtu(HWND window, uint8_t code, uint32_t number, const char16_t* name);
