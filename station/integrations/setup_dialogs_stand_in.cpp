#include "station/integrations/setup_dialogs_stand_in.h"

#include "station/core/stand_in_journal.h"

// Stand-in: the integrations' setup dialogs replace these.
void RunIoBoardDialog(HWND) { RecordStandInCall("RunIoBoardDialog"); }
void RunModbusDialog(HWND) { RecordStandInCall("RunModbusDialog"); }
