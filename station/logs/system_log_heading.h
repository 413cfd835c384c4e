// The heading lines of the printed system log (line-printer logging), output
// through the report output with colour kind 0. Date and time are today's in
// the system log's forms (MM/DD/YY, hh:mm:ss).
#pragma once

// While the run-time line-printer flag is set: a blank, a line break, the
// date, the time and "System Log", and a line break (" \n\r%s %s %s\n\r").
// The main window calls it at start-up; the status log report when it ends.
void PrintSystemLogHeading();
// "System Log", the date and the time, a line break and a form feed
// ("%s %s %s\n\r" and character 12), which ends the printed page. The main
// window calls it at shutdown; the status log report when it starts. Callers
// call it only while the line-printer flag is set.
void WriteSystemLogHeading();
