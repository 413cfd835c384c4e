#include "station/integrations/software_update_stand_in.h"

#include "station/link/stand_in_journal.h"

// Stand-in: the software update replaces this.
void CheckForUpdate() { RecordStandInCall("CheckForUpdate"); }
