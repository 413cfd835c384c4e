/*
 * Copies one RTU's stored configuration onto the selected RTU, onto those of the same unit type or
 * onto all others, while each destination keeps its identity texts. The source record is read
 * once, after the confirmation and the check of the entered number; each destination is then read,
 * merged in memory and written back to rtu.dat. The ini settings and input options follow at the
 * end, from the list of numbers collected on the way.
 */
#include "station/rtuconfig/rtu_copy.h"

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/ui_services.h"
#include "station/core/error_log.h"
#include "station/core/main_window_controls.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/rtuconfig/input_options_copy.h"
#include "station/rtuconfig/rtu_staging.h"

namespace {

// Indexes into u_strings, the table of interface texts.
constexpr int kUiWarning = 30;
constexpr int kUiError = 32;
constexpr int kUiOverwriteThis = 283;
constexpr int kUiOverwriteSameType = 284;
constexpr int kUiInvalidSource = 285;
constexpr int kUiOverwriteAll = 286;

// The identity fields every destination keeps, as texts.
struct IdentityField {
  size_t offset;
  size_t width;
};
constexpr IdentityField kIdentity[] = {
    {offsetof(RtuRecord, numberText), 4},         {offsetof(RtuRecord, stationName), 255},
    {offsetof(RtuRecord, stationAddress), 255},   {offsetof(RtuRecord, latitude), 256},
    {offsetof(RtuRecord, longitude), 256},        {offsetof(RtuRecord, channel1IpAddress), 256},
    {offsetof(RtuRecord, satelliteTerminalId), 256}};
// Records go to and from rtu.dat as raw bytes, so a field that moved would no longer match the
// stored files; these checks stop the build instead.
static_assert(offsetof(RtuRecord, stationName) == 4 && offsetof(RtuRecord, stationAddress) == 259);
static_assert(offsetof(RtuRecord, longitude) == 24906 && offsetof(RtuRecord, latitude) == 25162);
static_assert(offsetof(RtuRecord, channel1IpAddress) == 26061 && offsetof(RtuRecord, satelliteTerminalId) == 26317);

// The destination's identity texts over those of the source's copy.
void KeepIdentity(RtuRecord& copy, const RtuRecord& dest) {
  auto* to = reinterpret_cast<char*>(&copy);
  const auto* from = reinterpret_cast<const char*>(&dest);
  for (const IdentityField& f : kIdentity) {
    // Only the text and its terminator are replaced: "Oak" over "Mill Road" ends after "Oak", with
    // old bytes left behind it. A text that fills its field has no terminator, and none is added,
    // since it would land in the next field.
    const size_t n = strnlen(from + f.offset, f.width);
    std::memcpy(to + f.offset, from + f.offset, n);
    if (n < f.width) to[f.offset + n] = '\0';
  }
}

// rtu.dat record i, whole, under the RTU-file lock.
bool ReadRecord(const std::string& path, uint32_t i, RtuRecord& rec) {
  platform::CriticalSectionLock hold(RtuFileLock);
  // A short read counts as a failure. The index is widened before the multiplication, so a large
  // offset cannot overflow 32 bits.
  return platform::ReadAt(path, static_cast<int64_t>(i) * kRtuRecordSize, &rec, kRtuRecordSize) ==
         static_cast<int64_t>(kRtuRecordSize);
}
bool WriteRecord(const std::string& path, uint32_t i, const RtuRecord& rec) {
  platform::CriticalSectionLock hold(RtuFileLock);
  return platform::WriteAtExisting(path, static_cast<int64_t>(i) * kRtuRecordSize, &rec, kRtuRecordSize) ==
         static_cast<int64_t>(kRtuRecordSize);
}

bool SameUnitType(const RtuRecord& a, const RtuRecord& b) {
  return std::strncmp(a.unitType, b.unitType, sizeof a.unitType) == 0;
}

}  // namespace

// Returns 1 when the copy has run or there was nothing to do (an unknown scope, an RTU onto
// itself), and 0 when it was refused or cancelled, or when the file or the source record could not
// be used.
int32_t CopyRtuConfiguration(HWND owner, const char* sourceText, int32_t scope) {
  if (scope < kCopyThisRtu || scope > kCopyAllRtus) return 1;
  // A client station's records are the server station's: it copies nothing.
  if (IsClientStation != 0) {
    platform::MessageBoxU16(owner, u"Copy from another RTU is not available on a client station.",
                            u_strings[kUiError], MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  const int confirm = scope == kCopyThisRtu ? kUiOverwriteThis : scope == kCopySameType ? kUiOverwriteSameType
                                                                                         : kUiOverwriteAll;
  if (platform::MessageBoxU16(owner, u_strings[confirm], u_strings[kUiWarning], MB_OKCANCEL | MB_ICONEXCLAMATION) !=
      IDOK) {
    return 0;
  }

  char virtualNumber[4] = {};
  // Takes at most three characters, so the zeroed fourth remains as the terminator.
  if (sourceText != nullptr) std::strncpy(virtualNumber, sourceText, 3);
  char actual[4] = {};
  GetActualSiteNumber(actual, virtualNumber);
  // An empty result becomes 0 and fails the range check below like any other bad number; valid
  // ones run from 1 to RtuCount.
  const unsigned long number = actual[0] != '\0' ? std::strtoul(actual, nullptr, 10) : 0;
  if (number < 1 || number > RtuCount) {
    platform::MessageBoxU16(owner, u_strings[kUiInvalidSource], u_strings[kUiError], MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  const uint32_t s = static_cast<uint32_t>(number - 1);
  if (scope == kCopyThisRtu && s == SelectedRtu) return 1;

  const std::string path = platform::ResolveDataPath(DataFolder, "rtu.dat");
  if (!platform::FileExists(path) || ::access(path.c_str(), R_OK | W_OK) != 0) return 0;

  auto source = std::make_unique<RtuRecord>();
  auto copy = std::make_unique<RtuRecord>();
  auto dest = std::make_unique<RtuRecord>();
  // A source or destination record that cannot be read whole is no record:
  // nothing is copied from it or onto it.
  if (!ReadRecord(path, s, *source)) {
    LOG_ERROR("rtu file error");
    return 0;
  }
  SetWaitCursor(true);
  std::vector<uint32_t> copied;  // RTU numbers whose settings follow the source's
  const auto copyOnto = [&](uint32_t i) {
    // Starts from the source again for each destination, so no identity text of the previous one
    // is carried over. dest must already hold record i.
    std::memcpy(copy.get(), source.get(), sizeof *copy);
    KeepIdentity(*copy, *dest);
    if (WriteRecord(path, i, *copy)) {
      PushChangedRtuToClients(i + 1);
    } else {
      LOG_ERROR("rtu file error");
    }
    copied.push_back(i + 1);
  };
  if (scope == kCopyThisRtu) {
    if (ReadRecord(path, SelectedRtu, *dest)) copyOnto(SelectedRtu);
  } else {
    for (uint32_t i = 0; i < RtuCount; ++i) {
      // The destination is read before the choice is made, because its unit type decides it and
      // its identity texts are needed for the merge.
      if (i == s || !ReadRecord(path, i, *dest)) continue;
      if (scope == kCopyAllRtus || SameUnitType(*source, *dest)) copyOnto(i);
    }
  }
  // The ini settings of every destination in one rewrite of each file.
  CopyRtuSettingsTo(s + 1, copied.data(), copied.size());
  for (uint32_t d : copied) CopyInputOptions(s + 1, d);
  // Marked once for the whole run, and not at all when no destination was reached.
  if (!copied.empty()) MarkFileChanged(kChangedRtuIni);
  SetWaitCursor(false);
  return 1;
}
