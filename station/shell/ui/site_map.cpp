/*
 * Works out how the map's dots look and which one a point hits, and edits the site tables and map
 * names inside a settings record. Apart from the drag countdown it keeps no state: callers pass in
 * the tables to read or change. ReadOwnedBase and WriteOwnedBase move the whole record, so an edit
 * is a read, a change and a write back. In a site table RTU number 0 marks a free slot, and a drag
 * runs from pick-up to either drop or cancel.
 */
#include "station/shell/ui/site_map.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/station_globals.h"
#include "station/core/ui/station_windows.h"

namespace {

// The map window's Drag > Disabled command.
constexpr WPARAM kDragDisabledCommand = 128;

}  // namespace

int32_t MapDragCountdown = 0;

void EndMapDragging() {
  if (HWND map = StationWindowHandle(StationWindow::kSiteMap)) SendMessage(map, WM_COMMAND, kDragDisabledCommand, 0);
}

bool ReadOwnedBase(BaseRecord& own) {
  // Read into a spare buffer: a short read of base.dat must not leave a
  // half-overwritten copy that the caller then writes back whole.
  std::unique_ptr<BaseRecord> spare(new (std::nothrow) BaseRecord);
  if (!spare) return false;
  BaseRecord* rec = spare.get();
  if (read_base(&rec) != kBaseRecordSize) return false;
  // read_base may have pointed rec at memory of its own, so the copy is taken from rec and not
  // from the spare buffer, which frees itself either way.
  if (rec != &own) std::memcpy(&own, rec, sizeof own);
  return true;
}

bool WriteOwnedBase(BaseRecord& own) {
  BaseRecord* rec = &own;  // a client's write copies it into the mirror
  return write_base(&rec) == kBaseRecordSize;
}

int DotRadius(uint8_t dotSize) { return dotSize == 0 ? kDefaultDotSize : dotSize; }
// Radius 14 gives 10 * 6 + 45 = 105, a 10.5 point font; radius 4 gives 45.
int DotLabelHeightTenths(int radius) { return (radius - 4) * 6 + 45; }
// The division drops the remainder: radii 4 and 5 both give 5, radius 14 gives 10.
int DotLabelOffset(int radius) { return 5 + (radius - 4) / 2; }

// The first matching case wins, so the order of the tests is the priority. An out-of-service RTU
// is black even when commFail is set, and neither it, a one-way RTU nor a failed one blinks,
// because the phase is looked at only after them.
DotLook MapDotLook(uint32_t rtu, const RtuMapEntry& entry, int32_t commMode, uint32_t phase, bool highlight,
                   int radius) {
  DotLook look;
  look.radius = radius;
  auto solid = [&look](MapRgb colour, MapRgb label) {
    look.outline = colour;
    look.fill = colour;
    look.label = label;
  };
  if (rtu == 0) {
    solid(kDotBlue, kDotWhite);
    look.withLabel = false;
  } else if (commMode == kCommOutOfService) {
    solid(kDotBlack, kDotWhite);
  } else if (commMode == kCommOneWay) {
    solid(kDotGrey, kDotWhite);
  } else if (entry.commFail != 0) {
    solid(kDotMagenta, kDotBlack);
  } else if (phase != 1) {
    switch (entry.colourClass) {
      case kMapBlue: solid(kDotBlue, kDotWhite); break;
      case kMapRed: solid(kDotLightRed, kDotBlack); break;
      case kMapGreen: solid(kDotGreen, kDotBlack); break;
      case kMapYellow: solid(kDotYellow, kDotBlack); break;
      default:
        // The window's own pen (black) and brush (white), black text.
        look.defaultPen = true;
        look.outline = kDotBlack;
        look.fill = kDotWhite;
        look.label = kDotBlack;
        break;
    }
  } else {
    solid(kDotWhite, kDotBlack);
    look.radius = radius - 1;
  }
  // Comes after the colour choice, so it overrides the outline of every case and leaves fill and
  // label alone.
  if (highlight) look.outline = kDotBlack;
  return look;
}

void LoadMapPaintData(MapPaintData& data) {
  data.mapped = LoadSiteMapping(data.mapping);
  // The ini layer parses rtu_config.ini once and serves the other reads from it.
  const uint32_t count = std::min<uint32_t>(RtuCount, kMaxMapRtu);
  std::fill(data.commMode.begin(), data.commMode.end(), 0);
  // Held over the whole loop, so the modes are read as one set with no other lock holder in
  // between.
  platform::CriticalSectionLock hold(RtuConfigIniLock);
  for (uint32_t n = 1; n <= count; ++n) {
    char16_t value[16] = {};
    AccessRtuConfigIni(0, n, u"CommunicationMode", value, sizeof value);
    data.commMode[n - 1] = static_cast<int32_t>(platform::ParseInt(std::u16string_view(value)));
  }
}

std::string MapDotLabel(const MapPaintData& data, uint32_t rtu) {
  if (rtu < 1 || rtu > kMaxMapRtu) return {};
  if (!data.mapped) {
    char number[8];
    std::snprintf(number, sizeof number, "%03u", static_cast<unsigned>(rtu));
    return std::string(number, strnlen(number, 3));
  }
  // Each RTU has three characters and no separator: RTU 5 starts at index 12. An entry that fills
  // all three has no terminator of its own, hence the bounded length.
  const char* entry = reinterpret_cast<const char*>(&data.mapping[3 * (rtu - 1)]);
  return std::string(entry, strnlen(entry, 3));
}

// The lowest matching slot wins where dots overlap. The hit area is a square: with radius 14 an
// offset of 13 hits and 14 misses. A minRtu of 1 passes over free slots, while 0 lets them match.
int FindMapSlot(const MapSites& sites, int x, int y, int radius, uint32_t minRtu, uint32_t maxRtu) {
  for (uint32_t s = 0; s < kMapSlots; ++s) {
    const uint32_t rtu = sites.rtu[s];
    if (rtu < minRtu || rtu > maxRtu) continue;
    // Slot positions are unsigned; widening both sides to 64 bits keeps a point left of the slot
    // negative (30 - 40 = -10) instead of wrapping round.
    const int64_t dx = static_cast<int64_t>(x) - static_cast<int64_t>(sites.x[s]);
    const int64_t dy = static_cast<int64_t>(y) - static_cast<int64_t>(sites.y[s]);
    if (dx > -radius && dx < radius && dy > -radius && dy < radius) return static_cast<int>(s);
  }
  return -1;
}

bool FillDefaultDotSizes(BaseRecord& rec) {
  bool changed = false;
  for (uint8_t& size : rec.mapDotSize) {
    if (size == 0) {
      size = kDefaultDotSize;
      changed = true;
    }
  }
  return changed;
}

bool IsMapRtuNumber(uint32_t rtu) { return rtu >= 1 && rtu <= kMaxMapRtu; }

uint32_t ClearMapRtu(MapSites& sites, uint32_t rtu) {
  uint32_t cleared = 0;
  for (uint32_t& slot : sites.rtu) {
    if (slot == rtu) {
      slot = 0;
      ++cleared;
    }
  }
  return cleared;
}

// The slot is chosen before anything is cleared, so a full table is left untouched. A slot that
// already holds rtu counts as free: with 7, 0, 9 in the first three slots, placing 9 takes index 1
// and frees index 2.
int PlaceMapSite(MapSites& sites, uint32_t rtu, uint32_t x, uint32_t y) {
  int free = -1;
  for (uint32_t s = 0; s < kMapSlots && free < 0; ++s) {
    if (sites.rtu[s] == 0 || sites.rtu[s] == rtu) free = static_cast<int>(s);
  }
  if (free < 0) return -1;
  ClearMapRtu(sites, rtu);
  sites.rtu[free] = rtu;
  sites.x[free] = x;
  sites.y[free] = y;
  return free;
}

void ClearAllMapRtus(MapSites& sites) { std::fill(std::begin(sites.rtu), std::end(sites.rtu), 0u); }

// Only the number is taken out; the position stays in the slot, so a cancel has just the number to
// put back. A bad slot gives an inactive drag, which cancel and drop merely reset.
MapDrag PickUpMapSite(MapSites& copy, int slot) {
  MapDrag drag;
  if (slot < 0 || static_cast<uint32_t>(slot) >= kMapSlots) return drag;
  drag.active = true;
  drag.slot = slot;
  drag.rtu = copy.rtu[slot];
  copy.rtu[slot] = 0;
  return drag;
}

void CancelMapDrag(MapSites& copy, MapDrag& drag) {
  if (drag.active) copy.rtu[drag.slot] = drag.rtu;
  drag = MapDrag{};
}

void DropMapSite(MapSites& rec, MapDrag& drag, uint32_t x, uint32_t y) {
  if (drag.active) {
    rec.rtu[drag.slot] = drag.rtu;
    rec.x[drag.slot] = x;
    rec.y[drag.slot] = y;
  }
  drag = MapDrag{};
}

void FillSirenGrid(MapSites& sites, uint32_t rtuCount, uint8_t extendedRange) {
  std::memset(&sites, 0, sizeof sites);
  if (extendedRange != 0) return;
  const uint32_t count = std::min(rtuCount, kMapSlots);
  for (uint32_t n = 0; n < count; ++n) {
    if (n >= 299 && n <= 315) continue;  // RTU numbers 300 .. 316 are the group addresses
    sites.rtu[n] = n + 1;
    // Position follows from n alone: RTU 32 has n = 31, column 1 and row 1, so it lands at (80,
    // 90). The skipped group addresses therefore leave a gap in the grid.
    sites.x[n] = 40 * (n % 30) + 40;
    sites.y[n] = 40 * (n / 30) + 50;
  }
}

void RemoveMapTables(BaseRecord& rec, uint32_t k, uint32_t n) {
  // k >= n also turns away n = 0, for which n - 1 below would wrap. With n = 4 and k = 1, tables 2
  // and 3 move to 1 and 2, and table 3 is cleared.
  if (n > kMapCount || k >= n) return;
  for (uint32_t m = k + 1; m < n; ++m) rec.mapSites[m - 1] = rec.mapSites[m];
  std::memset(&rec.mapSites[n - 1], 0, sizeof rec.mapSites[n - 1]);
}

void ClearAllMapTables(BaseRecord& rec) { std::memset(rec.mapSites, 0, sizeof rec.mapSites); }

// A name behind an empty field is not seen. StoreMapNames fills the fields from the front and
// zeroes the rest.
std::vector<std::string> MapNames(const BaseRecord& rec) {
  std::vector<std::string> names;
  for (const auto& field : rec.mapNames) {
    std::string name = platform::FieldText(field, sizeof field);
    if (name.empty()) break;
    names.push_back(std::move(name));
  }
  return names;
}

void StoreMapNames(BaseRecord& rec, const std::vector<std::string>& names, int drawMode) {
  for (uint32_t m = 0; m < kMapCount; ++m) {
    std::memset(rec.mapNames[m], 0, sizeof rec.mapNames[m]);
    if (m < names.size()) platform::CopyToField(rec.mapNames[m], sizeof rec.mapNames[m], names[m]);
  }
  if (drawMode >= 0 && drawMode <= 2) rec.mapDrawMode = static_cast<uint8_t>(drawMode);
}

namespace {

// Trailing slashes do not count, so "/data/" equals "/Data", but a lone "/" is kept. The casts are
// needed because tolower is undefined for negative char values.
bool SameFolderNoCase(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.back() == '/') a.remove_suffix(1);
  while (b.size() > 1 && b.back() == '/') b.remove_suffix(1);
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

AddBitmapResult CheckChosenBitmap(std::string_view path, std::string_view dataFolder) {
  AddBitmapResult result;
  const size_t cut = path.find_last_of('/');
  const std::string_view folder = cut == std::string_view::npos ? std::string_view{} : path.substr(0, cut);
  const std::string_view file = cut == std::string_view::npos ? path : path.substr(cut + 1);
  // Lengths 5 to 19 pass. The last four characters are cut off as the extension, so "north.bmp"
  // gives "north", and a shorter file name would leave no map name.
  if (!SameFolderNoCase(folder, dataFolder) || file.size() >= 20 || file.size() <= 4) return result;
  result.ok = true;
  result.name = std::string(file.substr(0, file.size() - 4));
  return result;
}

bool IsBareMapName(std::string_view name) {
  return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

// A size above 14 gives an id past the last button: 20 gives 1317.
int DotSizeButton(uint8_t size) { return size <= 3 ? kLastDotSizeButton : size + 1297; }
uint8_t DotSizeForIndex(int index) { return static_cast<uint8_t>(4 + index); }
