// The program dialogs of other unit families, which the RTU configuration
// windows open by unit type. Those families' ui folders sit above this one, so
// they fill this table at start-up (the shell calls RegisterSpeakerDialogs);
// until then each of theirs opens nothing (closed: 0) and logs the gap once. UI thread.
#pragma once

#include <cstdint>

class QWidget;

struct ProgramDialogOpeners {
  // The IP unit function dialog (32151; 32208 for LN300) for SelectedRtu.
  int (*orvalentFunctions)(QWidget* parent);
  // Relay Timing (32120): on, off and total seconds; 1 after OK, 0 when closed.
  int (*relayTiming)(QWidget* parent, bool wideTotal, uint32_t times[3]);
  // The siren program dialog (template 9000, SirenProgramDialogProc) by default.
  int (*sirenProgram)(QWidget* parent);
};

// The table; the shell's registration replaces the entries of the other families.
ProgramDialogOpeners& ProgramDialogs();
