#include "station/integrations/ui/update_dialog_stand_in.h"

#include <string>

#include "station/core/stand_in_journal.h"

std::atomic<HWND> UpdateDialogWindow{nullptr};

// Stand-in: the software update dialog replaces this.
void RunUpdateDialog(HWND, int32_t mode) { RecordStandInCall("RunUpdateDialog(" + std::to_string(mode) + ")"); }
