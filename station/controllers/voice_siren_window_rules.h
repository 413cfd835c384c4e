// The rules of the voice-siren status window (dialog 112) that do not need a
// window: which detail dialogs its menu offers, the ranges of its bars, the
// ambient-level controls of a YDNT-B and the columns of its amplifier list.
// The Qt window applies them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "station/core/rtu_record.h"

// One list column: its title, its width in pixels, centred or left-aligned.
struct StatusListColumn {
  std::u16string title;
  int width = 0;
  bool centred = false;
};

// The seven function buttons (functions 1 to 7), Quiet Test and Select Function.
inline constexpr uint32_t kDunmericFunctionButtons[7] = {1115, 1116, 1117, 1130, 1131, 1132, 1167};
inline constexpr uint32_t kDunmericQuietTestButton = 1133;
inline constexpr uint32_t kDunmericSelectFunctionButton = 1148;
// Menu commands of the two detail dialogs.
inline constexpr uint32_t kBatteryBussMenuCommand = 36144;
inline constexpr uint32_t kChargerBussMenuCommand = 36145;
// The ambient-level group of a YDNT-B: the group box, its scale texts.
inline constexpr uint32_t kAmbientGroup = 36043;
inline constexpr uint32_t kAmbientScaleLow = 32215;
inline constexpr uint32_t kAmbientScaleHigh = 32216;

struct BarRange {
  int32_t low = 0;
  int32_t high = 0;
};
inline constexpr BarRange kChargeBarRange{0, 100};
inline constexpr BarRange kAmbientBarRange{40, 80};

// The unit type compared as a whole text.
bool IsYdntB(const RtuRecord& rec);

// The Battery and Charger Buss Monitor commands: enabled while the unit has a
// lithium battery monitor (BatteryFlags bit 0) or a solar charger (ChargerFlags bit 0).
struct DunmericMenuState {
  bool battery = false;
  bool charger = false;
};
DunmericMenuState DunmericMenuStates(const RtuRecord& rec);

// Bar 32211 in hundredths of a volt: 0 to 1,500 for a YDNT-B, else 0 to 3,500.
BarRange DunmericBatteryBarRange(const RtuRecord& rec);

// The ambient group, bar 1787, its scale texts and level text 1791 are enabled
// for a YDNT-B only; every other unit shows them disabled with the level
// "00 dB" and the bar at 0 (a YDNT-B's level and bar come from the formatter).
struct DunmericAmbientState {
  bool enabled = false;
  bool reset = false;  // set the text to levelText and the bar to 0
  std::u16string levelText;
};
DunmericAmbientState DunmericAmbient(const RtuRecord& rec);

// The columns of amplifier list 1697 of listWidth pixels: Number (75, centred)
// and Status, then Voltage (75) and Current (the rest less 5); a DTMF two-way
// unit (Flags bit 0) has only Number and Status (the rest less 5).
std::vector<StatusListColumn> DunmericAmplifierColumns(const RtuRecord& rec, int listWidth);
