// Stand-in: the voice-siren status window (dialog 112) replaces this.
#include <string>

#include "station/controllers/ui/status_windows.h"
#include "station/link/stand_in_journal.h"

// Stand-in: the voice-siren status window replaces this; it shows nothing and
// reports the window as existing, as the activation's stand-in did.
int32_t ShowDunmericStatusWindow(HWND) {
  RecordStandInCall("ShowDunmericStatusWindow");
  return 1;
}
