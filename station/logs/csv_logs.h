// The four tab-separated logs for spreadsheets: the system log, the RTU status
// log (one file family per unit family), the battery log and the charger log.
// Each is switched on and rotated by its mode in varnett.ini [logging]
// ("disabled", "daily", "monthly", "yearly", anything else one single file)
// and written into the folder [logging] location (default: the logs folder).
// Files are UTF-16LE with a byte-order mark, tab-separated, lines ending in
// CR LF; a new file gets a header line before its first line.
#pragma once

#include <cstdint>

#include "station/core/system_log_record.h"

struct RtuRecord;

// Module start (1) and stop (0). The four locks live for the whole run, so a
// line written during shutdown still finds its lock.
void InitLogLocks(int8_t create);

void WriteSystemLogCsv(const SystemLogRecord& rec);
void LogRtuStatus(const RtuRecord& rec);
// One line for battery pack index (0..3); 4 or more writes nothing.
void LogBattery(const RtuRecord& rec, uint32_t index);
void LogCharger(const RtuRecord& rec);

// Replaces every ch in text by replacement, in place.
void ReplaceWideChar(char16_t* text, char16_t ch, char16_t replacement);

// The RTU status log's kind word for a unit type ("kt", "yd", ...), or null
// when no family matches (no line is written then).
const char* RtuLogKind(const char* unitType);
