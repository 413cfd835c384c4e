/*
 * Derives what a status window shows from one unit's record, as plain values with no window
 * involved. The bar range and the ambient state depend on the unit type, through one shared type
 * test, while the menu states and the list columns depend on bit 0 of a flag field. Nothing is
 * kept between calls.
 */
#include "station/controllers/voice_siren_window_rules.h"

#include "platform/text.h"
#include "station/core/ui_strings.h"

namespace {

constexpr int kTextNumber = 644;
constexpr int kTextStatus = 174;
constexpr int kTextVoltage = 646;
constexpr int kTextCurrent = 647;

bool UnitTypeIs(const RtuRecord& rec, std::string_view type) {
  // The field size bounds the read, so a type that fills the whole field needs no NUL.
  return platform::FieldText(rec.unitType, sizeof rec.unitType) == type;
}

}  // namespace

bool IsYdntB(const RtuRecord& rec) { return UnitTypeIs(rec, "YDNT-B"); }

DunmericMenuState DunmericMenuStates(const RtuRecord& rec) {
  return {(rec.lithiumBatteryFlags & 1) != 0, (rec.solarChargerFlags & 1) != 0};
}

BarRange DunmericBatteryBarRange(const RtuRecord& rec) { return {0, IsYdntB(rec) ? 1500 : 3500}; }

DunmericAmbientState DunmericAmbient(const RtuRecord& rec) {
  DunmericAmbientState state;
  state.enabled = IsYdntB(rec);
  if (!state.enabled) {
    // An enabled state leaves reset false and levelText empty, so levelText has meaning only with
    // reset set.
    state.reset = true;
    state.levelText = platform::FormatW(u"%02d dB", 0);
  }
  return state;
}

std::vector<StatusListColumn> DunmericAmplifierColumns(const RtuRecord& rec, int listWidth) {
  std::vector<StatusListColumn> columns;
  columns.push_back({u_strings[kTextNumber], 75, true});
  if ((rec.optionBits & 1) != 0) {
    columns.push_back({u_strings[kTextStatus], listWidth - 75 - 5, false});
    return columns;
  }
  columns.push_back({u_strings[kTextStatus], 75, false});
  columns.push_back({u_strings[kTextVoltage], 75, false});
  // 225 is the three 75-pixel columns before it: a 400-pixel list leaves 170.
  columns.push_back({u_strings[kTextCurrent], listWidth - 225 - 5, false});
  return columns;
}
