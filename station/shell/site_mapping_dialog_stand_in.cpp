#include "station/link/stand_in_journal.h"
#include "station/shell/site_mapping_dialog.h"

// Stand-in: the Site Number Mapping dialog replaces this.
void RunSiteMappingDialog(HWND) { RecordStandInCall("RunSiteMappingDialog"); }
