/*
 * Translates between the [logging] entries of varnett.ini and the values the dialog edits. Loading
 * reads each key separately and maps its word to a mode; saving gathers the folder and the modes
 * into one edit and writes that once. Both directions take their words from CsvLogModeValue, so a
 * saved mode loads back as the same mode.
 */
#include "station/logs/csv_log_settings.h"

#include <filesystem>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/station_globals.h"
#include "station/logs/log_helpers.h"

namespace {

constexpr size_t kMaxLocationBytes = 259;

std::string IniPath() { return DataFilePath("varnett.ini"); }

}  // namespace

const char* CsvLogModeKey(CsvLog log) {
  // Indexed by the enum's value without a range check: the order must stay that of CsvLog.
  static constexpr const char* kKeys[kCsvLogCount] = {"rtu_mode", "system_mode", "battery_mode", "charger_mode"};
  return kKeys[static_cast<size_t>(log)];
}

std::string CsvLogLocation() { return platform::IniString("logging", "location", LogFolder, IniPath()); }

CsvLogMode CsvLogModeOf(std::string_view stored) {
  for (CsvLogMode mode : {CsvLogMode::kDisabled, CsvLogMode::kSingleFile, CsvLogMode::kMonthly, CsvLogMode::kYearly}) {
    if (platform::EqualsNoCase(stored, CsvLogModeValue(mode))) return mode;
  }
  return CsvLogMode::kUnlisted;
}

const char* CsvLogModeValue(CsvLogMode mode) {
  switch (mode) {
    case CsvLogMode::kDisabled: return "disabled";
    case CsvLogMode::kSingleFile: return "indefinite";
    case CsvLogMode::kMonthly: return "monthly";
    case CsvLogMode::kYearly: return "yearly";
    default: return nullptr;
  }
}

CsvLogSettings LoadCsvLogSettings() {
  CsvLogSettings settings;
  settings.location = CsvLogLocation();
  for (size_t i = 0; i < kCsvLogCount; ++i) {
    const std::string stored =
        platform::IniString("logging", CsvLogModeKey(static_cast<CsvLog>(i)), "disabled", IniPath());
    settings.modes[i] = CsvLogModeOf(stored);
  }
  return settings;
}

std::u16string CsvLogLocationProblem(const std::string& location) {
  if (location.empty()) return u"Location: enter or select the folder of the CSV logs.";
  // Counts bytes, not characters: 259 pass, 260 are refused.
  if (location.size() > kMaxLocationBytes) return u"Location: the folder's path is too long (at most 259 bytes).";
  // A relative path is refused before the disk is asked, even if such a folder exists.
  if (!std::filesystem::path(location).is_absolute() || !platform::FolderExists(location)) {
    return u"Location: there is no folder " + platform::Utf8ToU16(location) + u" (give its full path).";
  }
  return {};
}

bool SaveCsvLogSettings(const CsvLogSettings& settings) {
  // The stored bytes are what the writers open as the folder: kept byte for byte.
  platform::IniEdit edit;
  edit.Set(u"logging", u"location", platform::Cp1252ToU16(settings.location));
  for (size_t i = 0; i < kCsvLogCount; ++i) {
    const char* value = CsvLogModeValue(settings.modes[i]);
    // kUnlisted has no word to store; leaving its key out of the edit lets a stored "daily"
    // survive the save.
    if (value == nullptr) continue;
    edit.Set(u"logging", platform::Cp1252ToU16(CsvLogModeKey(static_cast<CsvLog>(i))), platform::Cp1252ToU16(value));
  }
  return platform::WriteIniEdit(edit, IniPath());
}
