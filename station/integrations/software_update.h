// The software update's downloads: the version file of the maker's storage
// (its JSON goes to HandleAppVersionRequest, which writes update.dat) and the
// installer package of the station's role with its detached signature.
//
// Nothing downloaded runs unchecked: every address must be https, and a
// package is kept only when its Ed25519 signature (the package's URL + ".sig")
// verifies under the publisher's key; the check is made again from the file
// before it is opened. The package is written to "<name>.part" and renamed
// when whole and verified; a failed download leaves no file behind.
//
// varnett.ini [update]: "storage" (the https base of the maker's storage; no
// default), "version_file" (default "production-public/appversion.json"),
// "version_file_vrntip" (default "production-public/appversion_vrntip.json")
// and "publisher_key" (the PEM file of the publisher's Ed25519 public key).
//
// The downloads block for as long as they take: the dialog runs them on a
// worker thread. Logged failures name the URL without its query.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "station/api/update_information.h"

namespace software_update {

inline constexpr int32_t kDownloadOk = 0;
inline constexpr int32_t kDownloadFailed = static_cast<int32_t>(0x80004005);
inline constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000E);
inline constexpr size_t kVersionFileLimit = 32767;
inline constexpr size_t kMaxFileName = 255;

struct UpdateSettings {
  std::string storage;
  std::string versionFile;
  std::string versionFileIpServer;
  std::string publisherKey;
};
UpdateSettings ReadUpdateSettings();

// The version file's URL of the flavour (0 the station, 1 the IP server);
// empty without a storage setting.
std::string VersionFileUrl(int32_t flavour);

// Varnett.msi, VarnettClient.msi or VarnettIPServer.msi.
const char* DefaultInstallerName(int32_t flavour, bool clientStation);
// The installer URL of the flavour and role.
std::string InstallerUrl(const UpdateInformation& info, int32_t flavour, bool clientStation);
// A plain file name: [A-Za-z0-9._-] only, not starting with ".", 1 to 255 characters.
bool IsPlainFileName(std::string_view name);
// The text behind the URL's last slash, cut before the first "?" after it,
// when that is a plain name; else (no slash, or not plain) the default name.
std::string InstallerFileName(std::string_view url, const char* defaultName);

// The folder downloads go to: the user's Downloads folder, else "update"
// below the station folder (created). Empty when neither can be had.
std::string DownloadTargetFolder();

// With a destination, downloads the URL into that file; without, downloads
// at most 32,767 bytes of text and hands them to HandleAppVersionRequest with
// the flavour. kDownloadOk, else kDownloadFailed (logged; a body longer than
// the limit, an address other than https and an HTTP error status fail too).
int32_t DownloadUrl(const char* url, const char* destination, int32_t flavour);

struct PackageDownload {
  bool ok = false;
  std::string path;       // the package, when ok
  std::string signature;  // its detached signature
};
// Downloads the package at url into path, with its signature, verifies it
// and renames it into place. Nothing is left behind on failure.
PackageDownload DownloadPackage(const std::string& url, const std::string& path);

// Verifies the file against the signature under "publisher_key" (logged when
// it does not), then opens it with its default action. False when either fails.
bool OpenVerifiedPackage(const std::string& path, const std::string& signature);

// Tests: seconds without a byte after which a download ends (default 60).
void SetStallSeconds(uint32_t seconds);

}  // namespace software_update
