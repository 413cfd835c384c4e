// The status formatter of the voice sirens and speaker arrays (the YD models,
// YDNT and YDNT-B, the TQ arrays, HAXL*408N, HUXL, and every unit type no
// other family claims): the shared blocks, battery voltage and state of
// charge, the ambient sound level of a YDNT-B, the sensor and result rows, and
// one amplifier list row per amplifier. Its "File error" lines name "statusyd".
#pragma once

#include <cstdint>

#include "station/logs/status_formatter_table.h"

// (window or null, mode, record, JSON text or null, CSV header, CSV values).
StatusFormatterFunction FormatDunmericStatus;
SourcedStatusFormatterFunction FormatDunmericStatusFrom;  // the same, reading what the sources hold from them

// Controls of the voice-siren status window the formatter writes.
constexpr uint32_t kAmplifierList = 1697;
constexpr uint32_t kBatteryVoltageText = 1194;
constexpr uint32_t kBatteryVoltageCaption = 1795;
constexpr uint32_t kBatteryVoltageBar = 32211;
constexpr uint32_t kChargeTexts[4] = {1195, 1196, 1197, 1198};
constexpr uint32_t kChargeBars[4] = {32212, 32213, 32214, 32217};
constexpr uint32_t kChargeCaptions[4] = {1794, 1796, 1797, 1798};
constexpr uint32_t kAmbientText = 1791;
constexpr uint32_t kAmbientBar = 1787;
constexpr uint32_t kMasterResetButton = 4040;

// The amplifier count of a unit: by its reported type, a YDNT-B by its
// rtu_config.ini "amp1" and "amp2".
uint32_t VoiceSirenAmplifierCount(const char* reportedType, int64_t amp1, int64_t amp2);
