// The error line of a start-up table's slot that no owner filled: a lower
// folder calling a service that is not part of this program.
#pragma once

// Logs "service not in this program: <name>" to the error log, once per name
// for the run, so that a call repeated every tick does not fill the log. Any
// thread.
void LogMissingService(const char* name);
