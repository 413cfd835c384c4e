#include "station/core/site_mapping.h"

#include <sys/stat.h>
#include <time.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/files.h"

#include "station/core/record_files.h"
#include "station/core/station_globals.h"

namespace {

constexpr std::array<uint8_t, kSiteMappingSize> IdentityMapping() {
  std::array<uint8_t, kSiteMappingSize> bytes{};
  for (uint32_t n = 1; n <= 512; ++n) {
    bytes[3 * (n - 1)] = static_cast<uint8_t>('0' + n / 100);
    bytes[3 * (n - 1) + 1] = static_cast<uint8_t>('0' + n / 10 % 10);
    bytes[3 * (n - 1) + 2] = static_cast<uint8_t>('0' + n % 10);
  }
  return bytes;
}

constexpr char kMappingFile[] = "mapping.dat";

// The data folder's identity and times: any file made, renamed or removed in
// it changes its modification and change times.
struct FolderStamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const FolderStamp& o) const {
    return device == o.device && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

bool StampOf(const std::string& folder, FolderStamp* stamp) {
  struct stat st;
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  *stamp = {st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
  return true;
}

// A folder found without mapping.dat (under no spelling of its name), so that
// the numbers of many sites do not look for the file again and again: the
// absence holds while the folder's stamp stays the same. A folder whose
// entries changed in the last two seconds is not remembered, as a change
// within the file system's time step could leave its times as they were.
std::mutex MissingLock;
std::string MissingFolder;
FolderStamp MissingStamp;
bool MissingKnown = false;

bool KnownMissing(const std::string& folder, const FolderStamp& stamp) {
  std::lock_guard hold(MissingLock);
  return MissingKnown && MissingFolder == folder && MissingStamp == stamp;
}

void RememberMissing(const std::string& folder, const FolderStamp& before) {
  timespec now{};
  FolderStamp after;
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || !StampOf(folder, &after) || !(after == before) ||
      before.modified.tv_sec > now.tv_sec - 2) {
    return;
  }
  std::lock_guard hold(MissingLock);
  MissingFolder = folder;
  MissingStamp = before;
  MissingKnown = true;
}

// The mapping in force: false when the server station's mapping.dat cannot be
// read whole (the identity mapping applies).
bool LoadMapping(uint8_t* mapping) {
  if (IsClientStation) {
    std::memcpy(mapping, SiteMappingMirror.data(), kSiteMappingSize);
    return true;
  }
  const std::string folder = DataFolder;
  FolderStamp stamp;
  const bool stamped = StampOf(folder, &stamp);
  if (stamped && KnownMissing(folder, stamp)) return false;
  if (read_data_file(kMappingFile, mapping, kSiteMappingSize) == static_cast<int32_t>(kSiteMappingSize)) return true;
  if (stamped && platform::FindFileNoCase(folder, kMappingFile).empty()) RememberMissing(folder, stamp);
  return false;
}

// Decimal value of the leading digits of a number text of at most 4 bytes.
uint32_t LeadingNumber(const char* text) {
  uint32_t n = 0;
  for (int i = 0; i < 4 && text[i] >= '0' && text[i] <= '9'; ++i) n = n * 10 + static_cast<uint32_t>(text[i] - '0');
  return n;
}

void WriteNumber(char* out, uint32_t n) { std::snprintf(out, 4, "%03u", static_cast<unsigned>(n)); }

}  // namespace

std::array<uint8_t, kSiteMappingSize> SiteMappingMirror = IdentityMapping();

void GetVirtualSiteNumber(const char* actual, char* out) {
  uint8_t mapping[kSiteMappingSize];
  VirtualSiteNumberIn(LoadMapping(mapping) ? mapping : nullptr, actual, out);
}

void VirtualSiteNumberIn(const uint8_t* mapping, const char* actual, char* out) {
  if (mapping == nullptr) {
    const size_t len = strnlen(actual, 3);
    std::memmove(out, actual, len);
    out[len] = 0;
    return;
  }
  const uint32_t n = LeadingNumber(actual);
  if (n < 1 || n > 512) {
    out[0] = 0;
    return;
  }
  std::memcpy(out, &mapping[3 * (n - 1)], 3);
  out[3] = 0;
}

void GetActualSiteNumber(char* out, char* virtualNumber) {
  uint8_t mapping[kSiteMappingSize];
  ActualSiteNumberIn(LoadMapping(mapping) ? mapping : nullptr, out, virtualNumber);
}

void ActualSiteNumberIn(const uint8_t* mapping, char* out, char* virtualNumber) {
  const bool mapped = mapping != nullptr;
  const uint32_t n = LeadingNumber(virtualNumber);
  if (n < 1 || n > 999) {
    out[0] = 0;
    return;
  }
  WriteNumber(virtualNumber, n);
  if (!mapped) {
    WriteNumber(out, n);
    return;
  }
  for (uint32_t actual = 1; actual <= 512; ++actual) {
    if (std::memcmp(&mapping[3 * (actual - 1)], virtualNumber, 3) == 0) {
      WriteNumber(out, actual);
      return;
    }
  }
  out[0] = 0;
}

bool LoadSiteMapping(SiteMappingTable& table) { return LoadMapping(table.data()); }

SiteMappingTable IdentitySiteMapping() { return IdentityMapping(); }

bool ReadSiteMappingFile(SiteMappingTable& table) {
  SiteMappingTable bytes{};
  const int32_t got = read_data_file(kMappingFile, bytes.data(), kSiteMappingSize);
  if (got < 0) return false;
  table = IdentityMapping();
  std::memcpy(table.data(), bytes.data(), static_cast<size_t>(got) / 3 * 3);  // whole entries only
  return true;
}

bool WriteSiteMappingFile(const SiteMappingTable& table) {
  return write_data_file(kMappingFile, table.data(), kSiteMappingSize) == static_cast<int32_t>(kSiteMappingSize);
}

bool SetVirtualSiteNumber(SiteMappingTable& table, uint32_t actual, uint32_t virtualNumber) {
  if (actual < 1 || actual > 512 || virtualNumber < 1 || virtualNumber > 999) return false;
  char digits[4];
  WriteNumber(digits, virtualNumber);
  std::memcpy(&table[3 * (actual - 1)], digits, 3);
  return true;
}

std::string SiteMappingRowText(const SiteMappingTable& table, uint32_t actual) {
  if (actual < 1 || actual > 512) return {};
  char number[4];
  WriteNumber(number, actual);
  std::string row(number, 3);
  row += "     ";
  row.append(reinterpret_cast<const char*>(&table[3 * (actual - 1)]), 3);
  return row;
}
