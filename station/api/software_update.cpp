/*
 * Decides whether a software update is offered and shows that in the main window. CheckForUpdate
 * reads the update information from the data folder, compares its version with the program's own
 * and sets the toolbar button. Versions are compared as 32-bit numbers made from their dotted
 * parts. The handle of the update dialog is also kept here, as the only state.
 */
#include "station/api/software_update.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/error_log.h"
#include "station/core/main_window_controls.h"
#include "station/core/program_version.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"

namespace {

// Atomic, so threads can read and set the handle without a lock. Null means that no window has
// been set.
std::atomic<HWND> g_dialog{nullptr};

// One part: its value, or false when it holds no digit or a stray character.
bool ParsePart(std::string_view part, uint64_t& value) {
  if (part.empty()) return false;
  uint32_t base = 10;
  size_t at = 0;
  // The prefix picks the base as in C: "0x10" is 16, "010" is 8 and "10" is 10.
  if (part.size() > 1 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    at = 2;
    if (part.size() == 2) return false;
  } else if (part[0] == '0') {
    base = 8;
  }
  value = 0;
  for (; at < part.size(); ++at) {
    const char c = part[at];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    // Catches 8 and 9 in an octal part, so "08" is refused.
    if (digit >= base) return false;
    value = value * base + digit;
    // Checked after each digit, so the 64-bit value cannot wrap however long the part is.
    if (value > 0xFFFFFFFFu) return false;
  }
  return true;
}

}  // namespace

uint32_t DottedVersionNumber(std::string_view text) {
  constexpr uint32_t kNone = 0xFFFFFFFFu;
  uint64_t parts[4] = {};
  size_t count = 0;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // The count is tested first, so a fifth part is refused before it could be stored past the
    // array.
    if (count == 4 || !ParsePart(part, parts[count])) return kNone;
    ++count;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // The last part fills the bits the others leave.
  const uint32_t lastBits = 32 - 8 * static_cast<uint32_t>(count - 1);
  for (size_t i = 0; i + 1 < count; ++i) {
    if (parts[i] > 0xFF) return kNone;
  }
  if (lastBits < 32 && parts[count - 1] >= (uint64_t{1} << lastBits)) return kNone;
  uint32_t value = 0;
  for (size_t i = 0; i + 1 < count; ++i) value |= static_cast<uint32_t>(parts[i]) << (24 - 8 * i);
  return value | static_cast<uint32_t>(parts[count - 1]);
}

bool IsUpdateOffered(const UpdateInformation& info, int32_t flavour, std::string_view ownVersion) {
  if (info.updateAvailable == 0) return false;
  const std::string version = platform::FieldText(info.version, sizeof info.version);
  if (version.size() < 7) return false;
  if (flavour == 1) return true;
  // Different is enough, so an older version is offered as well. Two texts that are both
  // unreadable count as equal and offer nothing.
  return DottedVersionNumber(version) != DottedVersionNumber(ownVersion);
}

bool ReadUpdateInformation(int32_t flavour, UpdateInformation& info) {
  // Cleared first, so a missing file leaves "no update available" and a short one leaves zeros
  // behind its last byte.
  std::memset(&info, 0, sizeof info);
  const std::string path =
      platform::ResolveDataPath(DataFolder, flavour == 1 ? kUpdateIpServerFileName : kUpdateFileName);
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes)) return false;
  // Copies no more than the structure holds; further bytes in the file are ignored.
  std::memcpy(&info, bytes.data(), bytes.size() < sizeof info ? bytes.size() : sizeof info);
  return true;
}

bool CloudLinkEnabledSetting() {
  return platform::EqualsNoCase(platform::IniString("pubnub", "enabled", "0", MainIniPath()), "1");
}

uint32_t CheckForUpdate() {
  // The menu request is a blocking send from another thread (the cloud
  // link's answer): only the UI thread makes it; nothing else greys the item.
  if (platform::IsUiThread()) EnableMainMenuCommand(kUpdateSoftwareCommand, true);
  // With the setting off the file is not read, and the button gets the same state as when nothing
  // is offered.
  if (!CloudLinkEnabledSetting()) {
    ShowToolbarButton(MainToolbar, kUpdateToolbarButton, 1);
    return 0;
  }
  auto info = std::make_unique<UpdateInformation>();
  ReadUpdateInformation(0, *info);  // a missing file offers nothing
  char own[64] = {};
  GetOwnFileVersion(own, sizeof own);
  const bool offered = IsUpdateOffered(*info, 0, own);
  // The button state runs opposite to the result: 0 when an update is offered, 1 when not.
  ShowToolbarButton(MainToolbar, kUpdateToolbarButton, offered ? 0 : 1);
  return offered ? 1 : 0;
}

HWND UpdateDialogWindow() { return g_dialog.load(); }
void SetUpdateDialogWindow(HWND window) { g_dialog.store(window); }
