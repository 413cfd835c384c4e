// Fills the logs' status formatter table (station/logs/status_formatter_table.h)
// with the formatters of the siren controller families. The program's start-up
// calls it before anything logs an RTU's status; tests call it too.
#pragma once

void RegisterStatusFormatters();
