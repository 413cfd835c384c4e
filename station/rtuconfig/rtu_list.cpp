/*
 * Builds the rows of the RTU list from station records, settings and ini files, and loads and
 * saves the list's column layout. ReadRtuListRows takes the settings, the user's hiding rule and
 * the number mapping once, then walks the records in order and hands each listed one to MakeRow.
 * Names and addresses come from one cached table of rtu.ini, which the search in FindRtuByText
 * shares with the rows. The table is refilled in place when the file's stamp changes, so a
 * reference to it must not be kept across another look at it.
 */
#include "station/rtuconfig/rtu_list.h"

#include <array>
#include <cstring>
#include <optional>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/rtu_record.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/core/users.h"
#include "station/rtuconfig/rtu_staging.h"

namespace {

constexpr const char* kGridFile = "rtu_grid.dat";
constexpr size_t kGridRecordSize = 44;
constexpr size_t kWidthAt = 8;
constexpr size_t kOrderAt = 28;
// Both ends belong to the range, so it covers 17 numbers: 320 RTUs give 303 rows without the
// extended range.
constexpr uint32_t kGroupFirst = 300, kGroupLast = 316;

// Folds ASCII capitals and U+00C0..U+00DE by adding 0x20, so U+00C9 becomes U+00E9. U+00D7 is the
// multiplication sign and would turn into the division sign, so it stays as it is, like characters
// outside these ranges.
char16_t LowerU16(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 0x20);
  return c;
}

std::u16string Lower(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = LowerU16(c);
  return out;
}

// Copies the bytes because a field inside a 44-byte record read into a string need not be aligned
// for a direct int32_t access.
int32_t ReadI32(const char* at) {
  int32_t v = 0;
  std::memcpy(&v, at, sizeof v);
  return v;
}
void WriteI32(char* at, int32_t v) { std::memcpy(at, &v, sizeof v); }

uint32_t CommunicationMode(uint32_t number) {
  char16_t value[16] = {};
  // The first argument 0 reads. The size goes in as bytes (32), not as 16 characters.
  AccessRtuConfigIni(0, number, u"CommunicationMode", value, sizeof value);
  return static_cast<uint32_t>(platform::ParseInt(std::u16string_view(value)));
}

// The "Name" and "Address" of every RTU of rtu.ini, with the store's defaults,
// read from one parse: a large rtu.ini (function programs of hundreds of
// units) is parsed once for the whole list instead of once per key. Kept while
// the file's stamp stays.
struct RtuNameTable {
  std::optional<platform::FileStamp> stamp;
  bool read = false;
  // RTU n is at index n - 1.
  std::array<std::u16string, kMaxRtus> name, address;
};
RtuNameTable g_names;  // UI thread

const RtuNameTable& Names() {
  // Held over both the stamp and the parse, so code that takes the same lock cannot change rtu.ini
  // between them.
  platform::CriticalSectionLock hold(RtuIniLock);
  const std::string path = platform::ResolveDataPath(DataFolder, "rtu.ini");
  const std::optional<platform::FileStamp> stamp = platform::FileStampOf(path);
  // Two empty optionals compare equal, so has_value() is what makes a file without a stamp be read
  // again at each call.
  if (g_names.read && g_names.stamp == stamp && stamp.has_value()) return g_names;
  // The stamp is taken before the parse. If the file changes in between, newer texts sit under the
  // older stamp and the next call reads again; the other order could keep old texts under a new
  // stamp.
  g_names.stamp = stamp;
  g_names.read = true;
  const platform::IniSnapshot file(path);
  for (uint32_t n = 1; n <= kMaxRtus; ++n) {
    const std::u16string section = RtuSectionName(n);
    g_names.name[n - 1] = file.Value(section, u"Name", platform::FormatW(u"RTU %03u Name", n)).substr(0, 255);
    g_names.address[n - 1] = file.Value(section, u"Address", platform::FormatW(u"RTU %03u Address", n)).substr(0, 255);
  }
  return g_names;
}

// The key of RTU number as AccessRtuIni reads it, with the store's default.
std::u16string RtuIniText(uint32_t number, const char16_t* key) {
  // Keeps number 0 and numbers past the table away from the index below; number 0 gives "RTU 000
  // Name".
  if (number < 1 || number > kMaxRtus) return platform::FormatW(u"RTU %03u %s", number, key);
  const RtuNameTable& names = Names();
  const bool address = platform::EqualsNoCase(std::u16string_view(key), u"Address");
  return address ? names.address[number - 1] : names.name[number - 1];
}

bool ExtendedRange() {
  platform::CriticalSectionLock hold(ActiveSettingsLock);
  // Loaded settings decide; the group base counts only while there are none. The lock spans the
  // null test and the read of the pointer.
  return ActiveSettings != nullptr ? ActiveSettings->extendedRange != 0 : GroupAddressBase == 800;
}

// The virtual number of an actual one from a mapping read once.
std::u16string VirtualNumberText(const SiteMappingTable& table, uint32_t number) {
  if (number < 1 || number > kMaxRtus) return {};
  // Three bytes per RTU without a separator: RTU 5 has bytes 12..14.
  const uint8_t* entry = table.data() + 3 * (number - 1);
  return platform::Cp1252ToU16(platform::FieldText(reinterpret_cast<const char*>(entry), 3));
}

RtuListRow MakeRow(const RtuRecord& rec, bool satellite, const SiteMappingTable& mapping) {
  RtuListRow row;
  // The number in the record, not its position in the file, selects the icon, name, address and
  // virtual number.
  row.number = static_cast<uint32_t>(platform::ParseInt(platform::FieldText(rec.numberText, sizeof rec.numberText)));
  row.image = RtuListImage(row.number);
  row.texts[0] = RtuListModeText(rec);
  row.texts[1] = RtuIniText(row.number, u"Name");
  row.texts[2] = RtuIniText(row.number, u"Address");
  row.texts[3] = VirtualNumberText(mapping, row.number);
  row.texts[4] = satellite ? RtuSignalText(rec) : RtuVersionText(rec);
  return row;
}

SiteMappingTable CurrentMapping() {
  SiteMappingTable table;
  // Without a readable mapping each RTU shows its own number, such as 005.
  if (!LoadSiteMapping(table)) table = IdentitySiteMapping();
  return table;
}

}  // namespace

RtuListColumnLayout DefaultRtuListColumns() { return {{100, 300, 300, 45, 140}, {1, 2, 3, 0, 4}}; }

bool ReadRtuGridFile(RtuListColumnLayout* layout) {
  std::string bytes;
  if (!platform::ReadWholeFile(platform::ResolveDataPath(DataFolder, kGridFile), bytes)) return false;
  // Works on a copy, with the caller's layout as the fallback for records that are absent and
  // values that are rejected.
  RtuListColumnLayout read = *layout;
  // Counts complete records only: 100 bytes hold two (88), as the third would need 132.
  for (size_t c = 0; c < kRtuListColumns && (c + 1) * kGridRecordSize <= bytes.size(); ++c) {
    const char* record = bytes.data() + c * kGridRecordSize;
    read.width[c] = ReadI32(record + kWidthAt);
    read.order[c] = ReadI32(record + kOrderAt);
  }
  for (size_t c = 0; c < kRtuListColumns; ++c) {
    // Widths are judged one by one, while a single bad order below restores the whole set.
    if (read.width[c] < 0 || read.width[c] > 10000) read.width[c] = layout->width[c];
  }
  // The display orders must stay a permutation of the columns.
  bool seen[kRtuListColumns] = {};
  bool orderValid = true;
  for (int32_t order : read.order) {
    // The range is tested first because order then serves as an index into seen.
    if (order < 0 || order >= kRtuListColumns || seen[order]) {
      orderValid = false;
      break;
    }
    seen[order] = true;
  }
  if (!orderValid) read.order = layout->order;
  *layout = read;
  return true;
}

bool WriteRtuGridFile(const RtuListColumnLayout& layout) {
  std::string bytes(kGridRecordSize * kRtuListColumns, '\0');
  for (size_t c = 0; c < kRtuListColumns; ++c) {
    char* record = bytes.data() + c * kGridRecordSize;
    WriteI32(record, 34);  // width and order
    WriteI32(record + kWidthAt, layout.width[c]);
    WriteI32(record + kOrderAt, layout.order[c]);
  }
  return platform::WriteFileAtomic(platform::ResolveDataPath(DataFolder, kGridFile), bytes);
}

bool HasSatelliteChannel() {
  platform::CriticalSectionLock hold(ActiveSettingsLock);
  return IsChannelModeInUse(kChannelSkyWave);
}

std::u16string RtuVersionText(const RtuRecord& rec) {
  const uint8_t* v = rec.firmwareVersion;
  return platform::FormatW(u"%u.%u.%u.%u", unsigned{v[0]}, unsigned{v[1]}, unsigned{v[2]}, unsigned{v[3]});
}

std::u16string RtuSignalText(const RtuRecord& rec) {
  const std::string text = platform::FieldText(rec.satelliteLevelText, sizeof rec.satelliteLevelText);
  return platform::FormatW(u"%ddb %s", rec.satelliteLevel, platform::Cp1252ToU16(text));
}

int RtuListImage(uint32_t number) {
  switch (CommunicationMode(number)) {
    case 1: return kRtuIconOutOfService;
    case 2: return kRtuIconOneWay;
    default: return RtuMapStateClass(number);
  }
}

std::u16string RtuListModeText(const RtuRecord& rec) {
  const auto number = static_cast<uint32_t>(platform::ParseInt(platform::FieldText(rec.numberText, sizeof rec.numberText)));
  char16_t mode[256] = {};
  GetRtuModeText(number, rec, mode, sizeof mode, nullptr);
  return platform::FieldTextU16(mode, 256);
}

RtuListRow MakeRtuListRow(const RtuRecord& rec, bool satellite) { return MakeRow(rec, satellite, CurrentMapping()); }

std::vector<RtuListRow> ReadRtuListRows(RtuRecord* buffer) {
  std::vector<RtuListRow> rows;
  const bool satellite = HasSatelliteChannel();
  const bool extended = ExtendedRange();
  const bool hideOutOfService =
      CurrentUser.hideOutOfService != 0 && CurrentUser.rights[kUserGlobalAdministrator] == 0;
  const SiteMappingTable mapping = CurrentMapping();
  rows.reserve(RtuCount);
  for (uint32_t index = 0; index < RtuCount; ++index) {
    // Set again on each turn, since read_rtu may point rec at another copy and the next read must
    // start from the caller's buffer.
    RtuRecord* rec = buffer;
    if (read_rtu(&rec, index) != kRtuRecordSize) break;
    const uint32_t number = index + 1;
    if (!extended && number >= kGroupFirst && number <= kGroupLast) continue;
    if (hideOutOfService && CommunicationMode(number) == 1) continue;
    rows.push_back(MakeRow(*rec, satellite, mapping));
    if (rec != buffer) std::memcpy(buffer, rec, sizeof *buffer);  // a client's mirror: keep the buffer's promise
  }
  return rows;
}

bool RtuSearchMatches(std::u16string_view value, std::u16string_view text) {
  // An empty text would otherwise match every value, as comparing zero characters gives equality.
  if (text.empty()) return false;
  const std::u16string v = Lower(value), t = Lower(text);
  if (t.size() > 2) return v.find(t) != std::u16string::npos;
  return v.compare(0, t.size(), t) == 0;
}

int32_t FindRtuByText(const char16_t* key, std::u16string_view text) {
  if (key == nullptr || *key == 0 || text.empty()) return -1;
  const bool name = platform::EqualsNoCase(std::u16string_view(key), u"Name");
  const bool address = platform::EqualsNoCase(std::u16string_view(key), u"Address");
  const RtuNameTable* names = name || address ? &Names() : nullptr;  // one look at rtu.ini for all RTUs
  const std::u16string lowered = Lower(text);
  // RtuCount alone does not bound the name table, hence the second limit.
  for (uint32_t n = 1; n <= RtuCount && n <= kMaxRtus; ++n) {
    std::u16string value;
    if (names != nullptr) {
      value = name ? names->name[n - 1] : names->address[n - 1];
    } else {
      char16_t buffer[256] = {};
      AccessRtuIni(0, n, key, buffer, 511);
      value = platform::FieldTextU16(buffer, 255);
    }
    if (RtuSearchMatches(value, lowered)) return static_cast<int32_t>(n);
  }
  return -1;
}
