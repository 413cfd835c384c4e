// The rows of the two Buss Monitor dialogs of the voice-siren status window:
// the lithium-battery blocks and the solar charge-controller block the status
// decoder keeps in the RTU record, as list texts with their colour words.
// No Qt: the dialogs show these tables as they are.
#pragma once

#include <string>
#include <vector>

#include "station/controllers/status_format.h"
#include "station/controllers/voice_siren_window_rules.h"
#include "station/core/rtu_record.h"

struct BussMonitorTable {
  std::vector<StatusListColumn> columns;
  std::vector<StatusListRow> rows;  // column 0 the label; the item data colours the value columns
};

// At most this many batteries are shown: the record holds four blocks, and a
// larger count read from a damaged file shows the first four.
inline constexpr size_t kBussMonitorBatteries = 4;

// "Battery Buss Monitor": column 0 the labels, one column per battery.
BussMonitorTable BatteryBussRows(const RtuRecord& rec);
// "Charger Buss Monitor": the labels and one value column.
BussMonitorTable ChargerBussRows(const RtuRecord& rec);
