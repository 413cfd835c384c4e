#include "station/rtuconfig/rtu_list.h"

#include <array>
#include <cstring>
#include <optional>

#include "platform/files.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/rtu_map_state.h"
#include "station/core/rtu_record.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/core/users.h"

namespace {

constexpr const char* kGridFile = "rtu_grid.dat";
constexpr size_t kGridRecordSize = 44;
constexpr size_t kWidthAt = 8;
constexpr size_t kOrderAt = 28;
constexpr uint32_t kGroupFirst = 300, kGroupLast = 316;

char16_t LowerU16(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 0x20);
  return c;
}
unsigned char LowerByte(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<unsigned char>(c + 0x20);
  return c;
}

std::u16string Lower(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = LowerU16(c);
  return out;
}

int32_t ReadI32(const char* at) {
  int32_t v = 0;
  std::memcpy(&v, at, sizeof v);
  return v;
}
void WriteI32(char* at, int32_t v) { std::memcpy(at, &v, sizeof v); }

uint32_t CommunicationMode(uint32_t number) {
  char16_t value[16] = {};
  AccessRtuConfigIni(0, number, u"CommunicationMode", value, sizeof value);
  return static_cast<uint32_t>(platform::ParseInt(std::u16string_view(value)));
}

// The "Name" and "Address" of every RTU section of rtu.ini, read in one pass:
// a large rtu.ini (function programs of hundreds of units) is parsed once for
// the whole list instead of once per key. Kept while the file's stamp stays.
struct RtuNameTable {
  std::optional<platform::FileStamp> stamp;
  bool read = false;
  std::array<std::optional<std::u16string>, kMaxRtus> name, address;
};
RtuNameTable g_names;  // UI thread

std::u16string_view Trim(std::u16string_view t) {
  while (!t.empty() && (t.front() == u' ' || t.front() == u'\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == u' ' || t.back() == u'\t' || t.back() == u'\r')) t.remove_suffix(1);
  return t;
}

// The RTU number of a section name "RTU %03d" (case ignored), or 0.
uint32_t SectionNumber(std::u16string_view name) {
  name = Trim(name);
  if (name.size() < 7 || !platform::EqualsNoCase(name.substr(0, 4), u"RTU ")) return 0;
  const std::u16string_view digits = name.substr(4);
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return 0;
  }
  const int64_t n = digits.size() <= 4 ? platform::ParseInt(digits) : 0;
  if (n < 1 || n > static_cast<int64_t>(kMaxRtus)) return 0;
  return platform::FormatW(u"%03u", static_cast<unsigned>(n)) == digits ? static_cast<uint32_t>(n) : 0;
}

void ParseNames(std::u16string_view text, RtuNameTable& table) {
  uint32_t section = 0;  // 0: not an RTU section, or a repeated one
  std::array<bool, kMaxRtus> seen{};
  while (!text.empty()) {
    size_t end = text.find(u'\n');
    std::u16string_view line = Trim(text.substr(0, end));
    text = end == std::u16string_view::npos ? std::u16string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    if (line.front() == u'[') {
      const size_t close = line.find(u']');
      section = close == std::u16string_view::npos ? 0 : SectionNumber(line.substr(1, close - 1));
      if (section != 0 && seen[section - 1]) section = 0;  // the first section of a name counts
      if (section != 0) seen[section - 1] = true;
      continue;
    }
    if (section == 0) continue;
    const size_t equals = line.find(u'=');
    if (equals == std::u16string_view::npos) continue;
    const std::u16string_view key = Trim(line.substr(0, equals));
    std::u16string_view value = Trim(line.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    value = value.substr(0, 255);
    std::optional<std::u16string>* slot = nullptr;
    if (platform::EqualsNoCase(key, u"Name")) {
      slot = &table.name[section - 1];
    } else if (platform::EqualsNoCase(key, u"Address")) {
      slot = &table.address[section - 1];
    } else {
      continue;
    }
    if (!slot->has_value()) *slot = std::u16string(value);  // the first key of a name counts
  }
}

const RtuNameTable& Names() {
  platform::CriticalSectionLock hold(RtuIniLock);
  const std::string path = platform::ResolveDataPath(DataFolder, "rtu.ini");
  const std::optional<platform::FileStamp> stamp = platform::FileStampOf(path);
  if (g_names.read && g_names.stamp == stamp && stamp.has_value()) return g_names;
  g_names = RtuNameTable{};
  g_names.stamp = stamp;
  g_names.read = true;
  std::string bytes;
  if (stamp.has_value() && platform::ReadWholeFile(path, bytes)) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
      std::u16string text((bytes.size() - 2) / 2, u'\0');
      std::memcpy(text.data(), bytes.data() + 2, text.size() * 2);
      ParseNames(text, g_names);
    } else {
      ParseNames(platform::Cp1252ToU16(bytes), g_names);
    }
  }
  return g_names;
}

// The key of RTU number as AccessRtuIni reads it, with the store's default.
std::u16string RtuIniText(uint32_t number, const char16_t* key) {
  if (number < 1 || number > kMaxRtus) return platform::FormatW(u"RTU %03u %s", number, key);
  const RtuNameTable& names = Names();
  const bool address = platform::EqualsNoCase(std::u16string_view(key), u"Address");
  const auto& slot = address ? names.address[number - 1] : names.name[number - 1];
  if (slot.has_value()) return *slot;
  return platform::FormatW(u"RTU %03u %s", number, key);
}

bool ExtendedRange() {
  platform::CriticalSectionLock hold(ActiveSettingsLock);
  return ActiveSettings != nullptr ? ActiveSettings->extendedRange != 0 : GroupAddressBase == 800;
}

// The virtual number of an actual one from a mapping read once.
std::u16string VirtualNumberText(const SiteMappingTable& table, uint32_t number) {
  if (number < 1 || number > kMaxRtus) return {};
  const uint8_t* entry = table.data() + 3 * (number - 1);
  return platform::Cp1252ToU16(platform::FieldText(reinterpret_cast<const char*>(entry), 3));
}

RtuListRow MakeRow(const RtuRecord& rec, bool satellite, const SiteMappingTable& mapping) {
  RtuListRow row;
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
  if (!LoadSiteMapping(table)) table = IdentitySiteMapping();
  return table;
}

}  // namespace

RtuListColumnLayout DefaultRtuListColumns() { return {{100, 300, 300, 45, 140}, {1, 2, 3, 0, 4}}; }

bool ReadRtuGridFile(RtuListColumnLayout* layout) {
  std::string bytes;
  if (!platform::ReadWholeFile(platform::ResolveDataPath(DataFolder, kGridFile), bytes)) return false;
  RtuListColumnLayout read = *layout;
  for (size_t c = 0; c < kRtuListColumns && (c + 1) * kGridRecordSize <= bytes.size(); ++c) {
    const char* record = bytes.data() + c * kGridRecordSize;
    read.width[c] = ReadI32(record + kWidthAt);
    read.order[c] = ReadI32(record + kOrderAt);
  }
  for (size_t c = 0; c < kRtuListColumns; ++c) {
    if (read.width[c] < 0 || read.width[c] > 10000) read.width[c] = layout->width[c];
  }
  // The display orders must stay a permutation of the columns.
  bool seen[kRtuListColumns] = {};
  bool orderValid = true;
  for (int32_t order : read.order) {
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

int RtuMapStateClass(uint32_t number) {
  if (number < 1 || number > kMapStateEntries) return 0;
  const RtuMapEntry entry = ReadRtuMapEntry(number - 1);
  return entry.commFail != 0 ? kRtuIconCommFail : entry.colourClass;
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
  for (uint32_t n = 1; n <= RtuCount && n <= kMaxRtus; ++n) {
    std::u16string value;
    if (names != nullptr) {
      const auto& slot = name ? names->name[n - 1] : names->address[n - 1];
      value = slot.has_value() ? *slot : platform::FormatW(u"RTU %03u %s", n, key);
    } else {
      char16_t buffer[256] = {};
      AccessRtuIni(0, n, key, buffer, 511);
      value = platform::FieldTextU16(buffer, 255);
    }
    if (RtuSearchMatches(value, lowered)) return static_cast<int32_t>(n);
  }
  return -1;
}

int NextListSortKey(ListSortState& state, int column) {
  if (column != state.column) {
    state.column = column;
    state.ascending = true;
  } else {
    state.ascending = !state.ascending;
  }
  return state.ascending ? column + 1 : -(column + 1);
}

int CompareListRowValues(int column, uint32_t numberA, std::u16string_view textA, uint32_t numberB,
                         std::u16string_view textB) {
  if (column == 0) return RtuMapStateClass(numberB) - RtuMapStateClass(numberA);
  const std::string a = platform::U16ToCp1252(textA.substr(0, 256)), b = platform::U16ToCp1252(textB.substr(0, 256));
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = LowerByte(static_cast<unsigned char>(a[i])), cb = LowerByte(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}
