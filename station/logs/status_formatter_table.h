// The table through which the logs (and later the reports and the remote API)
// reach the status formatters of the unit families. The logs declare it and
// never include a formatter's header; the families' folders fill it at
// start-up (station/controllers/register_formatters.h), tests fill it with
// their own formatters. A slot left empty means the family has no formatter
// yet: its callers then write nothing for it.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

struct RtuRecord;

// The formatters' common signature. mode: 0 status window, 1 report lines,
// 2 JSON members appended to json (200,000 bytes), 3 CSV header cells appended
// to text1 and value cells to text2 (10,000 bytes each).
using StatusFormatterFunction = void(HWND window, int32_t mode, const RtuRecord* rec, char16_t* json,
                                     char16_t* text1, char16_t* text2);
using StatusFormatter = StatusFormatterFunction*;

constexpr size_t kStatusTextBytes = 10000;
constexpr size_t kStatusJsonBytes = 200000;

enum class StatusFormatterSlot : uint8_t {
  kController,          // siren controllers ("K..." or "...Whelen...")
  kVoiceSiren,          // voice sirens and speaker arrays
  kBase,                // base units
  kRepeater,            // "KTW Repeater"
  kSatelliteTerminal,   // "DIV-800"
  kOrvalent,            // "Orvalent-NX", "Orvalent-PA"
  kNx400,               // "Orvalent-NX400", "Orvalent-NX35", "LN300"
  kNxbru,               // "Orvalent-NXBRU"
  kCount,
};

// Sets (or, with null, empties) a slot. Start-up and tests; any thread may read.
void RegisterStatusFormatter(StatusFormatterSlot slot, StatusFormatter formatter);
// The formatter of a slot, null when none is registered.
StatusFormatter RegisteredStatusFormatter(StatusFormatterSlot slot);
// Puts the table back in its state at program start (the IP-unit stand-ins only).
void ResetStatusFormatterTable();
