/*
 * Fetches the version file and installer packages of an update, and lets a package through only if
 * its signature verifies against the publisher key in the settings. A version file is read into
 * memory and handed on to be interpreted; a package is saved under a temporary name, checked, and
 * then given its final name. Opening a package checks it again with the signature kept from the
 * download. Settings are read from the ini file at each use, so the stall limit is the only state
 * held here. Failures are logged and returned to the caller, not thrown.
 */
#include "station/integrations/software_update.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/desktop_open.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/signature_check.h"
#include "platform/text.h"
#include "platform/url_download.h"
#include "station/api/config_documents.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"

namespace software_update {

namespace {

constexpr size_t kSignatureLimit = 4096;
// Read when a transfer starts, so a new value counts from the next download. It is atomic so that
// it can be set while another thread is downloading.
std::atomic<uint32_t> g_stallSeconds{60};

// __LINE__ is expanded here, so all update entries in the error log carry the same line number.
// The text alone has to tell which step failed.
void LogUpdate(const std::string& text) { LogError(text.c_str(), __LINE__, "update_dlg"); }

// The URL without its query and fragment: a storage address may carry a token there.
std::string Shown(std::string_view url) {
  // With neither character present, find_first_of gives npos and substr keeps the whole URL.
  const size_t cut = url.find_first_of("?#");
  return std::string(url.substr(0, cut));
}

platform::DownloadOptions Options() {
  platform::DownloadOptions o;
  o.stallSeconds = g_stallSeconds.load();
  return o;
}

std::string Setting(const char* key, const char* def) {
  return platform::IniString("update", key, def, MainIniPath());
}

// The switch has no default, so a compiler can warn when a new result is added without a text. The
// empty string after it covers a value outside the enum.
const char* SignatureText(platform::SignatureCheck check) {
  switch (check) {
    case platform::SignatureCheck::kValid: return "valid";
    case platform::SignatureCheck::kNoKey: return "no publisher key ([update] publisher_key)";
    case platform::SignatureCheck::kBadKey: return "the publisher key is not an Ed25519 public key";
    case platform::SignatureCheck::kUnreadable: return "the package cannot be read";
    case platform::SignatureCheck::kBadSignature: return "the signature does not verify";
  }
  return "";
}

// Anything but kValid refuses the package, so a station without a publisher key accepts none. The
// key is read again at each check, and a changed setting takes effect without a restart.
bool Verified(const std::string& path, const std::string& signature) {
  const platform::SignatureCheck check =
      platform::VerifyFileSignature(path, signature, ReadUpdateSettings().publisherKey);
  if (check == platform::SignatureCheck::kValid) return true;
  LogUpdate("update package " + path + " refused: " + SignatureText(check));
  return false;
}

}  // namespace

UpdateSettings ReadUpdateSettings() {
  UpdateSettings s;
  s.storage = Setting("storage", "");
  s.versionFile = Setting("version_file", "production-public/appversion.json");
  s.versionFileIpServer = Setting("version_file_vrntip", "production-public/appversion_vrntip.json");
  s.publisherKey = Setting("publisher_key", "");
  return s;
}

std::string VersionFileUrl(int32_t flavour) {
  const UpdateSettings s = ReadUpdateSettings();
  // An empty result means that no storage is configured. Passed on to DownloadUrl, it would be
  // refused there as not being an https address.
  if (s.storage.empty()) return "";
  // Slashes are trimmed on both sides of the join, so "store//" and "/v.json" give "store/v.json"
  // however the settings are written.
  std::string base = s.storage;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string file = flavour == 1 ? s.versionFileIpServer : s.versionFile;
  while (!file.empty() && file.front() == '/') file.erase(0, 1);
  return base + "/" + file;
}

const char* DefaultInstallerName(int32_t flavour, bool clientStation) {
  if (flavour == 1) return "VarnettIPServer.msi";
  return clientStation ? "VarnettClient.msi" : "Varnett.msi";
}

// Flavour 1 takes precedence over clientStation, as it does in DefaultInstallerName; the two must
// agree, or a package would be saved under another product's name.
std::string InstallerUrl(const UpdateInformation& info, int32_t flavour, bool clientStation) {
  if (flavour != 1 && clientStation) return platform::FieldText(info.clientDownloadUrl, sizeof info.clientDownloadUrl);
  return platform::FieldText(info.downloadUrl, sizeof info.downloadUrl);
}

// The name comes from a downloaded URL and becomes part of a local path, so path separators,
// spaces and percent signs are refused. Refusing a leading dot also rules out "." and "..". The
// ranges are spelled out so that the locale cannot widen them.
bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > kMaxFileName || name.front() == '.') return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// "pkg/App-2.msi?t=1" gives "App-2.msi". A URL ending in a slash gives an empty name, and one with
// a fragment right after the name keeps its '#'; neither is a plain file name, so both fall back
// to the default.
std::string InstallerFileName(std::string_view url, const char* defaultName) {
  const size_t slash = url.rfind('/');
  if (slash == std::string_view::npos) return defaultName;
  std::string_view name = url.substr(slash + 1);
  name = name.substr(0, name.find('?'));
  return IsPlainFileName(name) ? std::string(name) : std::string(defaultName);
}

// Returns an empty string when there is no downloads folder and the station's own "update" folder
// cannot be used; callers must check for it before they build a path.
std::string DownloadTargetFolder() {
  const std::string downloads = platform::DownloadsFolder();
  if (!downloads.empty()) return downloads;
  if (StationFolder.empty()) return "";
  const std::string folder = platform::JoinPath(StationFolder, "update");
  return platform::CreateFolder(folder) ? folder : "";
}

// A null destination selects the version file: its text is kept in memory, limited in size, and
// passed on with the flavour, which is not used when saving to a file. A null URL counts as empty
// and fails the https test before any connection is made. kDownloadOk speaks for the transfer
// alone; an empty version file also returns it, without being passed on.
int32_t DownloadUrl(const char* url, const char* destination, int32_t flavour) {
  const std::string address = url != nullptr ? url : "";
  if (!platform::IsHttpsUrl(address)) {
    LogUpdate("Download Failed: not an https address: " + Shown(address));
    return kDownloadFailed;
  }
  if (destination != nullptr) {
    const platform::DownloadOutcome out = platform::DownloadUrlToFile(address, destination, Options());
    if (out.ok()) return kDownloadOk;
    LogUpdate("Download Failed: " + Shown(address) + ": " + out.error);
    return kDownloadFailed;
  }
  std::string text;
  const platform::DownloadOutcome out = platform::DownloadUrlToText(address, kVersionFileLimit, false, text, Options());
  if (!out.ok()) {
    LogUpdate("Download Failed: " + Shown(address) + ": " + out.error);
    return kDownloadFailed;
  }
  if (!text.empty()) HandleAppVersionRequest(nullptr, text.c_str(), nullptr, flavour);
  return kDownloadOk;
}

// The final name appears only after the signature has verified, so a file at that path is never a
// half-finished download of this call. Each failure after the download starts removes the ".part"
// file.
PackageDownload DownloadPackage(const std::string& url, const std::string& path) {
  PackageDownload result;
  const std::string part = path + ".part";
  if (DownloadUrl(url.c_str(), part.c_str(), 0) != kDownloadOk) {
    std::remove(part.c_str());
    return result;
  }
  std::string signature;
  // The suffix goes before the query, which is kept because the storage may need its token for the
  // signature too: "a.msi?t=1" becomes "a.msi.sig?t=1".
  const std::string sigUrl = Shown(url) + ".sig" + url.substr(Shown(url).size());
  const platform::DownloadOutcome sig = platform::DownloadUrlToText(sigUrl, kSignatureLimit, false, signature, Options());
  if (!sig.ok()) {
    LogUpdate("Download Failed: no signature at " + Shown(sigUrl) + ": " + sig.error);
    std::remove(part.c_str());
    return result;
  }
  if (!Verified(part, signature)) {
    std::remove(part.c_str());
    return result;
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    LogUpdate("Download Failed: cannot rename " + part);
    std::remove(part.c_str());
    return result;
  }
  result.ok = true;
  result.path = path;
  // Handed back so that OpenVerifiedPackage can repeat the check later without another download.
  result.signature = std::move(signature);
  return result;
}

// Checks the file as it is on disk now, since it may have changed between the download and the
// moment the user opens it.
bool OpenVerifiedPackage(const std::string& path, const std::string& signature) {
  if (!Verified(path, signature)) return false;
  if (platform::OpenWithDefaultAction(path)) return true;
  LogUpdate("update package " + path + " could not be opened with " + platform::OpenCommand());
  return false;
}

void SetStallSeconds(uint32_t seconds) { g_stallSeconds.store(seconds); }

}  // namespace software_update
