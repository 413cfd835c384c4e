#include "station/activation/ui/activation_windows_stand_in.h"

#include "station/link/stand_in_journal.h"

// Stand-in: Manual Activation replaces this.
void ShowManualActivation(HWND) { RecordStandInCall("ShowManualActivation"); }
