/*
 * Carries [skywave] between varnett.ini and the setup dialog's form. Loading deciphers the
 * password; saving enciphers it again, collects all the keys in one edit, and restarts the client
 * only after the file was written, so that it works with the new values.
 */
#include "station/integrations/satellite_settings.h"

#include <cstdlib>

#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/channel_settings.h"
#include "station/core/stored_secrets.h"
#include "station/integrations/satellite_link.h"

namespace {
constexpr const char16_t* kSection = u"skywave";
std::string Read(const char* key, const char* def = "") {
  return platform::IniString("skywave", key, def, MainIniPath());
}
}  // namespace

SatelliteSettingsForm LoadSatelliteSettings() {
  SatelliteSettingsForm form;
  form.accessId = Read("accessID");
  char password[256] = {};
  platform::CopyToField(password, sizeof password, Read("password"));
  DecipherSecret(password);
  form.password = platform::FieldText(password, sizeof password);
  form.group = Read("group");
  form.interval = Read("interval", "10");
  const int mode = std::atoi(Read("loggingMode", "0").c_str());
  // A mode outside 0 to 2 counts as off; text that is no number is 0 already.
  form.loggingMode = mode >= 0 && mode <= 2 ? mode : 0;
  form.url = Read("url");
  return form;
}

SatelliteSettingsResult SaveSatelliteSettings(const SatelliteSettingsForm& form) {
  char password[256] = {};
  platform::CopyToField(password, sizeof password, form.password);
  // An empty password is stored empty, without enciphering. The length is tested on the form's own
  // text, since the buffer may hold a shortened copy.
  if (!form.password.empty() && (form.password.size() > kMaxSecretLength || EncipherSecret(password) == 0)) {
    return SatelliteSettingsResult::kPasswordNotProtected;
  }
  // Text without a leading number reads as 0 and so becomes "10"; "25s" becomes "25".
  const long seconds = std::strtol(form.interval.c_str(), nullptr, 10);
  const std::string interval = seconds < 10 ? std::string("10") : std::to_string(seconds);
  platform::IniEdit edit;
  const auto set = [&edit](const char16_t* key, const std::string& value) {
    edit.Set(kSection, key, platform::Cp1252ToU16(value));
  };
  set(u"accessID", form.accessId);
  set(u"password", platform::FieldText(password, sizeof password));
  set(u"group", form.group);
  set(u"interval", interval);
  set(u"loggingMode", std::to_string(form.loggingMode));
  set(u"url", form.url);
  if (!platform::WriteIniEdit(edit, MainIniPath())) return SatelliteSettingsResult::kFileError;
  if (IsChannelModeInUse(kChannelSkyWaveIdp)) StartSatelliteLink(1);
  return SatelliteSettingsResult::kDone;
}
