// The site map's logic without windows: the dot colours, the hit test, placing,
// moving and deleting sites, the drag allowance, the Add Sirens grid, the site
// tables' moves when a map is removed and the dot-size buttons. The Qt window
// (site_map_window.h) and Map Setup (map_setup_dialog.h) draw and ask; every
// change of the record goes through these functions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "station/core/base_record.h"
#include "station/core/rtu_map_state.h"
#include "station/core/site_mapping.h"

inline constexpr uint32_t kMapCount = 20;
inline constexpr uint32_t kMapSlots = 512;
inline constexpr uint32_t kMaxMapRtu = 512;     // RTU numbers 1 .. 512 go on a map
inline constexpr uint8_t kDefaultDotSize = 14;  // a dot size of 0 counts as 14
inline constexpr int32_t kDragAllowanceSeconds = 120;

// Seconds left in which map sites may be picked up; 0 while dragging is off.
// The window sets it (Drag > Enabled / Disabled, opening); the housekeeping
// second counts it down and calls EndMapDragging when it reaches 0.
extern int32_t MapDragCountdown;
// The drag allowance ran out: the open map window checks Disabled again in its
// Drag menu (its command 128). Nothing happens while the window is closed.
void EndMapDragging();

// ---- records owned by their window -------------------------------------------

// Reads the settings record into a buffer the caller owns. On a client station
// read_base points into the mirror; the mirror's bytes are copied, so the
// caller never frees or keeps a pointer it does not own. False on a failed or
// short read, which leaves the buffer as it was.
bool ReadOwnedBase(BaseRecord& own);
// Writes the caller's buffer back whole; false when the write failed.
bool WriteOwnedBase(BaseRecord& own);

// ---- dots ----------------------------------------------------------------------

// Radius of a map's dots.
int DotRadius(uint8_t dotSize);
// Label font height in tenths of a point for radius r.
int DotLabelHeightTenths(int radius);
// Where the label's text starts, for a dot at (x, y).
int DotLabelOffset(int radius);

// A colour as red, green, blue.
struct MapRgb {
  uint8_t r, g, b;
  bool operator==(const MapRgb&) const = default;
};

inline constexpr MapRgb kDotBlack{0, 0, 0};
inline constexpr MapRgb kDotWhite{255, 255, 255};
inline constexpr MapRgb kDotGrey{192, 192, 192};
inline constexpr MapRgb kDotMagenta{255, 0, 255};
inline constexpr MapRgb kDotBlue{0, 0, 255};
inline constexpr MapRgb kDotLightRed{255, 90, 90};
inline constexpr MapRgb kDotGreen{0, 255, 0};
inline constexpr MapRgb kDotYellow{255, 255, 0};

// rtu_config.ini "CommunicationMode" values that colour a dot.
inline constexpr int32_t kCommOutOfService = 1;
inline constexpr int32_t kCommOneWay = 2;

// How one dot is drawn.
struct DotLook {
  bool defaultPen = false;  // a colour class outside 0..3: the window's own pen and brush
  MapRgb outline{};
  MapRgb fill{};
  MapRgb label{};
  int radius = 0;
  bool withLabel = true;
  bool operator==(const DotLook&) const = default;
};

// The look of RTU `rtu`'s dot (0: a slot drawn without a number) from its
// map-state entry and communication mode, for a blink phase (1 is the white
// half; 0 and 3 use the colour class) and highlight (black outline).
DotLook MapDotLook(uint32_t rtu, const RtuMapEntry& entry, int32_t commMode, uint32_t phase, bool highlight,
                   int radius);

// What a paint or a blink tick reads once for all its dots: the mapping in
// force and every RTU's communication mode.
struct MapPaintData {
  SiteMappingTable mapping{};
  bool mapped = false;                        // false: numbers show as themselves
  std::array<int32_t, kMaxMapRtu> commMode{};  // index = RTU number - 1
};
// Reads mapping.dat (or the client's copy) once and rtu_config.ini's
// "CommunicationMode" of RTUs 1 .. RtuCount (the others read 0).
void LoadMapPaintData(MapPaintData& data);
// The label of RTU `rtu` (1..512): its virtual number as GetVirtualSiteNumber
// gives it for "%03u" of the number.
std::string MapDotLabel(const MapPaintData& data, uint32_t rtu);

// ---- sites -------------------------------------------------------------------------

// The first slot whose dot holds (x, y) strictly (|x - slot x| < r and
// |y - slot y| < r) and whose RTU number lies in minRtu .. maxRtu; -1 for none.
int FindMapSlot(const MapSites& sites, int x, int y, int radius, uint32_t minRtu, uint32_t maxRtu);

// Every map whose dot size is 0 gets the default; true when any did.
bool FillDefaultDotSizes(BaseRecord& rec);

// Whether `rtu` may be placed or deleted (1 .. 512).
bool IsMapRtuNumber(uint32_t rtu);
// Clears every slot of the map that holds rtu (positions stay); the number of
// slots cleared.
uint32_t ClearMapRtu(MapSites& sites, uint32_t rtu);
// Places rtu at (x, y): every slot holding it is cleared, then the first free
// slot gets it. The slot used, or -1 with the table unchanged when every slot
// holds another RTU.
int PlaceMapSite(MapSites& sites, uint32_t rtu, uint32_t x, uint32_t y);
// Clears the RTU number of every slot; positions stay.
void ClearAllMapRtus(MapSites& sites);

// A site being dragged: picked from its slot in the window's copy.
struct MapDrag {
  bool active = false;
  int slot = -1;
  uint32_t rtu = 0;
};
// Picks up the slot: remembers it and its RTU and frees it in the copy.
MapDrag PickUpMapSite(MapSites& copy, int slot);
// Escape: the RTU goes back to its slot of the copy; nothing is written.
void CancelMapDrag(MapSites& copy, MapDrag& drag);
// Drop into the freshly read record: the picked slot gets the RTU at (x, y).
void DropMapSite(MapSites& rec, MapDrag& drag, uint32_t x, uint32_t y);

// ---- Map Setup's tables ---------------------------------------------------------

// Add Sirens: clears the map's table and, unless the station uses the extended
// range, gives slot n (0 .. rtuCount - 1) RTU n + 1 at (40c + 40, 40r + 50), c = n
// mod 30, r = n div 30; slots 299 .. 315 (the group addresses 300 .. 316) stay free.
void FillSirenGrid(MapSites& sites, uint32_t rtuCount, uint8_t extendedRange);
// Delete Bitmap: removes map k of n (names before removal): the site tables of
// maps k + 1 .. n - 1 move down one, table n - 1 is cleared. Dot sizes stay.
// Out-of-range k or n leave the tables unchanged.
void RemoveMapTables(BaseRecord& rec, uint32_t k, uint32_t n);
// Delete All: every map's site table cleared.
void ClearAllMapTables(BaseRecord& rec);
// The names of the maps, up to the first empty name.
std::vector<std::string> MapNames(const BaseRecord& rec);
// Quit of Map Setup: the names in order, the rest of the 20 emptied; the
// sizing choice when one is checked (-1: unchanged).
void StoreMapNames(BaseRecord& rec, const std::vector<std::string>& names, int drawMode);

// The result of Add Bitmap's file choice.
struct AddBitmapResult {
  bool ok = false;
  std::string name;  // the map name (file name without its extension)
};
// A chosen file is taken when it lies in the data folder (compared without
// regard to case) and its file name is shorter than 20 characters.
AddBitmapResult CheckChosenBitmap(std::string_view path, std::string_view dataFolder);

// Whether a map name may be opened as "<name>.bmp" in the data folder: no path
// separator and no "..", since names arrive in settings records from other
// stations.
bool IsBareMapName(std::string_view name);

// ---- dot-size dialog ---------------------------------------------------------

inline constexpr int kFirstDotSizeButton = 1301;  // radius 4
inline constexpr int kLastDotSizeButton = 1311;   // radius 14
// The button checked for a size: size + 1297; 3 or less checks 1311.
int DotSizeButton(uint8_t size);
// The size stored for the first checked button index (0 .. 10).
uint8_t DotSizeForIndex(int index);
