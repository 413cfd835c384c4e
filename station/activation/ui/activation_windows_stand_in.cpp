#include "station/activation/ui/activation_windows_stand_in.h"

#include "station/link/stand_in_journal.h"

// Stand-in: the hot-keys window and the templates dialog replace these.
int32_t ShowHotKeysWindow(HWND) {
  RecordStandInCall("ShowHotKeysWindow");
  return 0;
}
void RunTemplatesDialog(HWND) { RecordStandInCall("RunTemplatesDialog"); }
