// The settings of the four CSV logs in varnett.ini [logging] that the writers
// (csv_logs.h) read at every line and the CSV Logging Setup dialog edits: the
// folder of the files ("location") and each log's mode.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class CsvLog : uint8_t { kRtu, kSystem, kBattery, kCharger };
inline constexpr size_t kCsvLogCount = 4;

// The [logging] key of a log's mode: "rtu_mode", "system_mode", "battery_mode", "charger_mode".
const char* CsvLogModeKey(CsvLog log);
// [logging] location as stored (a file-system path), or the logs folder when absent.
std::string CsvLogLocation();

// The modes the dialog offers, and kUnlisted for a stored value it does not
// offer ("daily", or any other word, which the writers take as one file).
enum class CsvLogMode : uint8_t { kUnlisted, kDisabled, kSingleFile, kMonthly, kYearly };

// The mode of a stored value, compared without regard to case.
CsvLogMode CsvLogModeOf(std::string_view stored);
// The value the dialog stores for a mode; null for kUnlisted.
const char* CsvLogModeValue(CsvLogMode mode);

struct CsvLogSettings {
  std::string location;
  std::array<CsvLogMode, kCsvLogCount> modes{};  // by CsvLog
};

// The settings as varnett.ini holds them (an absent mode is "disabled").
CsvLogSettings LoadCsvLogSettings();
// Why location cannot be the logs' folder, for the operator; empty when it
// can (a full path of an existing folder, no longer than the folder picker's
// 259 bytes).
std::u16string CsvLogLocationProblem(const std::string& location);
// Writes location and the mode of every log in one rewrite of varnett.ini; a
// log whose mode is kUnlisted keeps its stored value. False, with nothing
// changed, when the file cannot be written.
bool SaveCsvLogSettings(const CsvLogSettings& settings);
