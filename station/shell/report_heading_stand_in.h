// The system-log heading of the line printer and of the report output.
#pragma once

// Stand-in: the system-log report output replaces this. Prints the system-log
// heading with date and time when line printing is on.
void PrintSystemLogHeading();
// Stand-in: the system-log report output replaces this. Writes the heading line
// (name, date, time) to the current report output.
void WriteSystemLogHeading();
