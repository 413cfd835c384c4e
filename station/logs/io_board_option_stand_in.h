// The I/O board's "Self monitoring supervision" option, as the system alarms'
// setup asks it.
#pragma once

// Stand-in: the I/O boards replace this with their settings' "Self monitoring
// supervision" option. While it is on, output 7 is the board's heartbeat and
// input 8 its supervision loop, so system alarms may not use relay 8.
bool IoBoardSelfMonitoring();
// What the stand-in answers (off until set).
extern bool IoBoardSelfMonitoringOption;
