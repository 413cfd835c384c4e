// The controllers' switch inputs: a closed input reported in a kind-48
// frame does what its section of nq_input.ini (data folder, read as
// alertassist.ini is) says, with the wizard's action keys. Inputs within 30
// seconds of each other add to one selection; an input whose Activate key
// names a kind activates the selection unattended. Only a source and input
// that the file names do anything. UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "station/activation/wizard_selection.h"

inline constexpr char kSwitchInputFileName[] = "nq_input.ini";
inline constexpr uint8_t kSwitchInputHoldSeconds = 30;

// The station's one accumulated selection, and the seconds left before it
// is emptied (counted down by WatchAlertAssistIni).
extern WizardContext& SwitchInputContext;
extern uint8_t SwitchInputHold;

// "NQ%03d-%d" of the RTU number and the input code (NQ005-2).
std::u16string SwitchInputSection(uint32_t rtuNumber, uint32_t inputCode);
// The key of nq_input.ini for an action key: the first eight without the
// Button prefix (Function, Sites ...), the others with it (ButtonDisplayText).
std::u16string SwitchInputKeyName(ActionKey key);
std::u16string_view SwitchInputKeyView(ActionKey key);  // the same, not copied
// The mode bits of an Activate value: first word "yes" (case ignored) 3,
// "siren" 1, "plexnote" 2, the second word "siren" or "plexnote" added; any
// further word ignored.
uint32_t SwitchInputActivateMode(std::u16string_view value);

// One input report (input code 0..255, the source's number). The log line
// "NQ-Input <section>" is written at once; with nothing in nq_input.ini for
// the input nothing else happens but the hold restart. The keys are applied
// at once; an activation is posted and runs after the caller returns (never
// inside the receive tick), with the selection as this input left it.
void HandleSwitchInput(uint32_t inputCode, uint32_t rtuNumber);

// One second of the hold: at 0 the selection is emptied.
void CountDownSwitchInputHold();
// Empties the selection and the hold, and drops a posted activation not run
// yet (tests, shutdown).
void ResetSwitchInputs();
