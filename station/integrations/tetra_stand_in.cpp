#include "station/integrations/tetra_stand_in.h"

#include "station/core/stand_in_journal.h"

// Stand-in: the TETRA gateway and radios replace this.
void StartSdsListener(HWND) { RecordStandInCall("StartSdsListener"); }
void InitTetraRadios() { RecordStandInCall("InitTetraRadios"); }
