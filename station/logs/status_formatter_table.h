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
namespace platform {
class IniSnapshot;
}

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

// What a caller that formats many RTUs in one go (the remote API's RTU
// document) reads once and hands to every call, in place of each call's own
// reads: rtu.ini, rtu_config.ini and orvalent.ini parsed once, mapping.dat,
// and the RTU's rtu1.dat record from a block read. A null file is read by the
// call itself; the output is the same either way.
struct StatusFormatSources {
  const platform::IniSnapshot* rtuIni = nullptr;
  const platform::IniSnapshot* rtuConfigIni = nullptr;
  const platform::IniSnapshot* orvalentIni = nullptr;
  // With siteMappingGiven, the mapping in force: mapping.dat's 1,536 bytes,
  // or null when none is readable (numbers map to themselves).
  bool siteMappingGiven = false;
  const uint8_t* siteMapping = nullptr;
  // The rtu1.dat record of RTU reportedNumber (1..512; 0: none given); null
  // when that record could not be read.
  uint32_t reportedNumber = 0;
  const RtuRecord* reported = nullptr;
};

// A formatter that takes the sources (null: every read its own).
using SourcedStatusFormatterFunction = void(const StatusFormatSources* sources, HWND window, int32_t mode,
                                            const RtuRecord* rec, char16_t* json, char16_t* text1,
                                            char16_t* text2);
using SourcedStatusFormatter = SourcedStatusFormatterFunction*;

// Sets (or, with null, empties) a slot, with the form of the same formatter
// that takes sources when the family has one (a slot set without it has
// none). Start-up and tests; any thread may read.
void RegisterStatusFormatter(StatusFormatterSlot slot, StatusFormatter formatter,
                             SourcedStatusFormatter sourced = nullptr);
// The formatter of a slot, null when none is registered.
StatusFormatter RegisteredStatusFormatter(StatusFormatterSlot slot);
// Its form that takes sources, null when the slot has none.
SourcedStatusFormatter RegisteredSourcedStatusFormatter(StatusFormatterSlot slot);
// Puts the table back in its state at program start (the IP-unit stand-ins only).
void ResetStatusFormatterTable();
