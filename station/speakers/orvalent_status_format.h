// The status of an Orvalent-NX or Orvalent-PA unit in the four forms of the
// status formatters (station/controllers/status_format.h): the rows of its
// status window (list 1696, and the ambient-level bar 1787 with its text
// 1791), the report lines, its JSON members and its CSV cells. Any thread.
#pragma once

#include <cstdint>

#include "station/logs/status_formatter_table.h"

StatusFormatterFunction FormatOrvalentStatus;
SourcedStatusFormatterFunction FormatOrvalentStatusFrom;  // the same, reading what the sources hold from them

// The window's ambient sound level: the bar and its text.
inline constexpr uint32_t kAmbientLevelBar = 1787;
inline constexpr uint32_t kAmbientLevelText = 1791;
