/*
 * Moves the REST settings between the [rest] section of varnett.ini and a RestSettingsForm.
 * Loading turns stored text into typed fields and replaces unusable values with defaults. Saving
 * gathers key changes in a RestEdit while it runs the port and URL checks, and whichever step ends
 * the save passes that edit to Finish, which performs the single write. Only a successful write
 * leads on to sending the file or starting the server.
 */
#include "station/api/rest_settings.h"

#include <openssl/crypto.h>

#include <charconv>
#include <cstring>

#include "platform/ini.h"
#include "platform/text.h"
#include "station/api/rest_client.h"
#include "station/api/rest_module.h"
#include "station/api/rest_server.h"
#include "station/core/link_command.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"

namespace {

constexpr int32_t kSendFileCommand = 56;

// An absent key or any text other than "enabled", in whatever case, reads as off.
bool Enabled(const char* key) { return platform::EqualsNoCase(RestSetting(key, "disabled"), "enabled"); }

// Collects the changes of one Save for a single rewrite of varnett.ini.
class RestEdit {
 public:
  void Set(const char* key, std::string_view value) {
    edit_.Set(u"rest", platform::Cp1252ToU16(key), platform::Cp1252ToU16(value));
  }
  // A password, enciphered; one that cannot be protected is left out (the
  // stored value stays) and noted.
  void SetSecret(const char* key, const std::string& plain) {
    char buffer[256] = {};
    platform::CopyToField(buffer, sizeof buffer, plain);
    // A zero return counts as failure only for a non-empty password. An empty one is still
    // written, so clearing the field clears the stored password.
    if (EncipherSecret(buffer) == 0 && !plain.empty()) {
      kept_ = true;
      return;
    }
    std::u16string value = platform::Cp1252ToU16(buffer);
    edit_.Set(u"rest", platform::Cp1252ToU16(key), value);
    OPENSSL_cleanse(buffer, sizeof buffer);
  }
  // An edit without changes counts as written and leaves the file untouched.
  bool Write() const { return edit_.empty() || platform::WriteIniEdit(edit_, MainIniPath()); }
  bool kept() const { return kept_; }

 private:
  platform::IniEdit edit_;
  bool kept_ = false;
};

// A failed write outranks the caller's result: a refused port whose two keys could not be written
// comes back as kNotWritten, not kPortInvalid.
RestSaveOutcome Finish(const RestEdit& edit, RestSaveResult result) {
  RestSaveOutcome out;
  out.secretKept = edit.kept();
  out.result = edit.Write() ? result : RestSaveResult::kNotWritten;
  return out;
}

}  // namespace

RestSettingsForm LoadRestSettings() {
  RestSettingsForm form;
  form.server = Enabled("server");
  form.port = RestSetting("port", "51288");
  form.uri = RestSetting("uri", "api/varnett");
  form.username = RestSetting("username");
  form.password = RestPassword("password");
  form.ssl = Enabled("ssl");
  form.client = Enabled("client");
  form.uriClient = RestSetting("uri_client", kDefaultRestClientUrl);
  form.usernameClient = RestSetting("username_client");
  form.passwordClient = RestPassword("password_client");
  form.tokenMode = platform::EqualsNoCase(RestSetting("client_mode", "jwt"), "jwt");
  form.ossaryId = RestSetting("ossaryid");
  form.securityCode = RestSetting("securitycode");
  const std::string mode = RestSetting("loggingMode", "0");
  int32_t level = 0;
  // Text that does not parse leaves level at 0, and trailing characters are ignored: "2x" gives 2,
  // "7" parses but falls back to 0 below.
  std::from_chars(mode.data(), mode.data() + mode.size(), level);
  form.loggingMode = level >= 0 && level <= 2 ? level : 0;
  return form;
}

// The parse must consume the whole text: "8a" yields 8 but stops before the "a" and is refused.
// "70000" fits the 32-bit n, so the range test refuses it.
bool RestSettingsPortValid(std::string_view port) {
  uint32_t n = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
  return !port.empty() && ec == std::errc() && end == port.data() + port.size() && n >= 1 && n <= 65535;
}

bool RestSettingsUrlValid(std::string_view url) {
  const RestClientUrl parsed = ParseRestClientUrl(url);
  return parsed.valid && !parsed.portRefused;
}

bool RestCredentialsInClear(const RestSettingsForm& form) {
  if (form.usernameClient.empty() && form.passwordClient.empty()) return false;
  const RestClientUrl url = ParseRestClientUrl(form.uriClient);
  // An invalid URL gives false here; SaveRestSettings refuses it separately.
  return url.valid && !url.tls && !IsLoopbackRestHost(url.host);
}

RestSaveOutcome SaveRestSettings(const RestSettingsForm& form) {
  StopRestServer();
  RestEdit edit;
  edit.Set("securitycode", form.securityCode);
  edit.Set("ossaryid", form.ossaryId);
  if (!RestSettingsPortValid(form.port)) return Finish(edit, RestSaveResult::kPortInvalid);

  edit.Set("port", form.port);
  edit.Set("uri", form.uri);
  edit.Set("username", form.username);
  edit.SetSecret("password", form.password);
  edit.Set("server", form.server ? "enabled" : "disabled");
  edit.Set("ssl", form.ssl ? "enabled" : "disabled");
  if (!RestSettingsUrlValid(form.uriClient)) return Finish(edit, RestSaveResult::kUrlInvalid);

  edit.Set("uri_client", form.uriClient);
  edit.Set("username_client", form.usernameClient);
  edit.SetSecret("password_client", form.passwordClient);
  edit.Set("client", form.client ? "enabled" : "disabled");
  edit.Set("client_mode", form.tokenMode ? "jwt" : "ba");
  edit.Set("loggingMode", std::to_string(form.loggingMode));
  const RestSaveOutcome out = Finish(edit, RestSaveResult::kSaved);
  // Without a completed write the server stays stopped and no file is sent.
  if (out.result != RestSaveResult::kSaved) return out;
  // The station kind is tested first, so a client station never starts a server here, even with
  // form.server set.
  if (IsClientStation != 0) {
    LinkCommand(kSendFileCommand, "varnett.ini");
  } else if (form.server) {
    StartRestServer(MainWindow);
  }
  return out;
}
