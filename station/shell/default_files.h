// The first-run default files a new server station starts from: base.dfl (the
// settings record), rtu.dfl (the RTU records) and mapping.dfl (site numbers
// that map to themselves). The build writes them into the program folder; the
// start-up copies each to its data file when that file is missing.
#pragma once

#include <string>
#include <string_view>

#include "station/core/base_record.h"

inline constexpr char kDefaultBaseFile[] = "base.dfl";
inline constexpr char kDefaultRtuFile[] = "rtu.dfl";
inline constexpr char kDefaultMappingFile[] = "mapping.dfl";

// The RTU count of the default settings record, and the records of rtu.dfl.
inline constexpr uint32_t kDefaultRtuCount = 10;

// The default settings record: station 900 with kDefaultRtuCount RTUs, every
// channel disabled (FSK and DTMF Duotone set for when a radio channel is
// chosen), 3 tries and 5 s retry delay, no automatic polls, no audible alarm,
// no security code, map dots of 14 pixels; everything else zero.
void FillDefaultBaseRecord(BaseRecord& rec);
// rtu.dfl: kDefaultRtuCount records numbered 1 .. kDefaultRtuCount, each in
// the state of a unit that has reported nothing yet.
std::string DefaultRtuFileContents();
// mapping.dfl: 1,536 bytes, actual site n mapped to virtual site n ("%03u").
std::string DefaultMappingContents();

// Where the start-up takes a default file from: the data folder's copy when an
// installation put one there, else the program folder's.
std::string DefaultFileSource(std::string_view name);
