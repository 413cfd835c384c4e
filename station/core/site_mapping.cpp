#include "station/core/site_mapping.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"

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

// The last mapping read from the file, kept with the file's stamp so that the
// numbers of every event do not read it again: it serves while the file's
// stamp stays the same and was read once the file's time had settled (a
// change within the file system's time step could keep the stamp).
struct HeldMapping {
  bool valid = false;
  std::string path;
  platform::FileStamp stamp{};
  std::array<uint8_t, kSiteMappingSize> bytes{};
};
std::mutex HeldLock;
HeldMapping Held;

// The mapping in force: false when the server station's mapping.dat cannot be
// read whole (the identity mapping applies).
bool LoadMapping(uint8_t* mapping) {
  if (IsClientStation) {
    std::memcpy(mapping, SiteMappingMirror.data(), kSiteMappingSize);
    return true;
  }
  // A folder without mapping.dat (under any spelling) is remembered by its
  // stamp, so that the numbers of many sites do not look for the file again.
  static platform::NoCaseNameCache mappingName(kMappingFile);
  const std::string folder = DataFolder;
  const std::string name = mappingName.Find(folder);
  if (name.empty()) return false;
  const std::string path = platform::JoinPath(folder, name);
  const std::optional<platform::FileStamp> stamp = platform::FileStampOf(path);
  if (!stamp) return false;
  {
    std::lock_guard hold(HeldLock);
    if (Held.valid && Held.path == path && Held.stamp == *stamp) {
      std::memcpy(mapping, Held.bytes.data(), kSiteMappingSize);
      return true;
    }
  }
  std::array<uint8_t, kSiteMappingSize> bytes{};
  if (platform::ReadAt(path, 0, bytes.data(), bytes.size()) != static_cast<int64_t>(kSiteMappingSize)) return false;
  std::memcpy(mapping, bytes.data(), kSiteMappingSize);
  std::lock_guard hold(HeldLock);
  Held.valid = platform::ModifiedTimeSettled(stamp->modifiedNs);
  Held.path = path;
  Held.stamp = *stamp;
  Held.bytes = bytes;
  return true;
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
