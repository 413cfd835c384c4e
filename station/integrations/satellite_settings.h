// What the SkyWave Setup dialog edits: [skywave] of varnett.ini.
#pragma once

#include <string>

struct SatelliteSettingsForm {
  std::string accessId;
  std::string password;  // plain
  std::string group;
  std::string interval;  // seconds, as typed
  int loggingMode = 0;   // 0 off, 1 errors, 2 full
  std::string url;       // the gateway's base URL
};

// The settings as stored, the password deciphered.
SatelliteSettingsForm LoadSatelliteSettings();

enum class SatelliteSettingsResult { kDone, kPasswordNotProtected, kFileError };
// Writes the form (the password protected, an interval below 10 as "10");
// nothing is written when the password cannot be protected or the file
// cannot be written. On success restarts the client when a channel has mode 12.
SatelliteSettingsResult SaveSatelliteSettings(const SatelliteSettingsForm& form);
