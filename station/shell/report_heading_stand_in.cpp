#include "station/shell/report_heading_stand_in.h"

#include "station/link/stand_in_journal.h"

// Stand-in: the system-log report output replaces this.
void PrintSystemLogHeading() { RecordStandInCall("PrintSystemLogHeading"); }
void WriteSystemLogHeading() { RecordStandInCall("WriteSystemLogHeading"); }
