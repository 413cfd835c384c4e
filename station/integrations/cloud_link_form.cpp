/*
 * Moves the cloud link's settings between varnett.ini and the form. Loading reads each value with
 * its default and deciphers the secrets; saving asks the receive chain to stop before it writes.
 * After a save that returns true, the restart function has to run, because it clears the stop
 * request before it starts the link again.
 */
#include "station/integrations/cloud_link_form.h"

#include <cstdlib>
#include <cstring>

#include "platform/ini.h"
#include "station/core/link_command.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/integrations/cloud_link.h"
#include "station/integrations/cloud_link_internals.h"

namespace {

std::string Ini(const char* section, const char* key, const char* def) {
  std::string value = platform::IniString(section, key, def, MainIniPath());
  // Cut to 255 bytes so that Secret's 256-byte buffer still ends in a NUL after the copy.
  if (value.size() > 255) value.resize(255);
  return value;
}

std::string Secret(const char* key) {
  char buffer[256] = {};
  const std::string stored = Ini("pubnub", key, "");
  std::memcpy(buffer, stored.data(), stored.size());
  DecipherSecret(buffer);
  return buffer;
}

void WriteSecret(const char* key, const std::string& value) {
  cloud::detail::WriteCloudSecret(key, value.substr(0, 255).c_str());
}

}  // namespace

std::string MaskCloudKey(const std::string& key) {
  // The asterisks are also the mark by which SaveCloudLinkForm knows a masked field. A
  // 14-character key shows its characters from index 2 on.
  return "***-*-********-****-****-****-" + (key.size() > 12 ? key.substr(key.size() - 12) : key);
}

CloudLinkForm LoadCloudLinkForm() {
  CloudLinkForm f;
  f.aes = Ini("pubnub", "is_aes", "0") == "1";
  f.enabled = Ini("pubnub", "enabled", "0") == "1";
  f.publishChannel = Ini("pubnub", "publish_channel", "VarnettOne");
  f.subscribeChannel = Ini("pubnub", "subscribe_channel", "Varnett");
  f.push = Ini("pubnub", "push", "0") == "1";
  f.publishKey = MaskCloudKey(Secret("publish_key"));
  f.subscribeKey = MaskCloudKey(Secret("subscribe_key"));
  f.authKey = Secret("authorize_key");
  f.cipherKey = Secret("encryption_key");
  f.userId = Ini("rest", "ossaryid", "");
  const int mode = std::atoi(Ini("pubnub", "loggingMode", "1").c_str());
  // An absent key gives 1 through the default, while "7", "-1" or a text that is no number gives
  // 0.
  f.loggingMode = mode >= 0 && mode <= 5 ? mode : 0;
  return f;
}

bool SaveCloudLinkForm(const CloudLinkForm& f) {
  cloud::StopCloudReceiver();
  const std::string path = MainIniPath();
  platform::WriteIniString("pubnub", "enabled", f.enabled ? "1" : "0", path);
  platform::WriteIniString("pubnub", "push", f.push ? "1" : "0", path);
  platform::WriteIniString("pubnub", "loggingMode", std::to_string(f.loggingMode).c_str(), path);
  platform::WriteIniString("pubnub", "publish_channel", f.publishChannel.c_str(), path);
  platform::WriteIniString("pubnub", "subscribe_channel", f.subscribeChannel.c_str(), path);
  // A masked key always holds an asterisk, so a form saved as loaded leaves the stored key alone
  // instead of overwriting it with its mask.
  if (f.publishKey.find('*') == std::string::npos) WriteSecret("publish_key", f.publishKey);
  if (f.subscribeKey.find('*') == std::string::npos) WriteSecret("subscribe_key", f.subscribeKey);
  WriteSecret("authorize_key", f.authKey);
  WriteSecret("encryption_key", f.cipherKey);
  platform::WriteIniString("rest", "ossaryid", f.userId.c_str(), path);
  // The file takes effect on the server station, so a client leaves its own link flags as they are
  // and asks for no restart.
  if (IsClientStation != 0) {
    LinkCommand(kLinkSendFile, "varnett.ini");
    return false;
  }
  cloud::CloudPushEnabled.store(f.push ? 1 : 0);
  if (!f.enabled) cloud::CloudLinkRunning.store(0);
  return f.enabled;
}

void RestartCloudLinkAfterSave() {
  // Cleared before the start: a stop request still pending would end the new chain in its
  // subscribe loop, without a successor.
  cloud::CloudRxControl.store(0);
  cloud::StartCloudLink(1);
}
