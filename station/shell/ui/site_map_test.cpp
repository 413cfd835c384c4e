/*
 * Checks the rules behind the site map as plain functions on plain records: how a dot looks, which
 * slot a click hits, how sites are placed, dragged, removed and laid out in a grid, and which
 * bitmap names are accepted. No map window is opened here. The first tests build their MapSites or
 * BaseRecord in memory, while the SiteMapStationTest cases also use the station's data folder and
 * globals, because they check how labels, modes and the base record are read.
 */
#include "station/shell/ui/site_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/rtu_ini.h"
#include "station/shell/default_files.h"
#include "station/shell/ui/shell_test_station.h"

namespace {

// The value initialisation leaves blink, phase and the other fields at zero, so a row differs from
// an idle RTU only in what it names.
RtuMapEntry Entry(uint8_t colour, uint32_t commFail = 0) {
  RtuMapEntry e{};
  e.colourClass = colour;
  e.commFail = commFail;
  return e;
}

// The rows fix the order of precedence. The first two carry a communication failure and a green
// class as well, yet the mode decides the colour; the third shows failure beating both the class
// and phase 1. Phase 1 turns a yellow dot of radius 10 into a white one of radius 9.
TEST(SiteMapTest, DotColoursFollowModeCommFailPhaseAndClass) {
  const struct {
    const char* what;
    uint32_t rtu;
    RtuMapEntry entry;
    int32_t comm;
    uint32_t phase;
    MapRgb colour;
    MapRgb label;
    int radius;
  } rows[] = {
      {"out of service", 5, Entry(kMapGreen, 1), 1, 0, kDotBlack, kDotWhite, 10},
      {"one way", 5, Entry(kMapGreen, 1), 2, 1, kDotGrey, kDotWhite, 10},
      {"comm fail", 5, Entry(kMapGreen, 1), 0, 1, kDotMagenta, kDotBlack, 10},
      {"class 0", 5, Entry(kMapBlue), 0, 0, kDotBlue, kDotWhite, 10},
      {"class 1", 5, Entry(kMapRed), 0, 0, kDotLightRed, kDotBlack, 10},
      {"class 2", 5, Entry(kMapGreen), 0, 3, kDotGreen, kDotBlack, 10},
      {"class 3", 5, Entry(kMapYellow), 0, 0, kDotYellow, kDotBlack, 10},
      {"dark half", 5, Entry(kMapYellow), 0, 1, kDotWhite, kDotBlack, 9},
      {"unnumbered", 0, Entry(kMapYellow), 0, 0, kDotBlue, kDotWhite, 10},
      {"RTU 512", 512, Entry(kMapRed), 0, 0, kDotLightRed, kDotBlack, 10},
  };
  // The window draws a site being placed as RTU 0, so that number must give a plain dot without a
  // label.
  for (const auto& row : rows) {
    const DotLook look = MapDotLook(row.rtu, row.entry, row.comm, row.phase, false, 10);
    EXPECT_FALSE(look.defaultPen) << row.what;
    EXPECT_EQ(look.outline, row.colour) << row.what;
    EXPECT_EQ(look.fill, row.colour) << row.what;
    EXPECT_EQ(look.label, row.label) << row.what;
    EXPECT_EQ(look.radius, row.radius) << row.what;
    EXPECT_EQ(look.withLabel, row.rtu != 0) << row.what;
  }
  // Class 4 keeps the window's pen and brush; a highlight outlines in black.
  const DotLook violet = MapDotLook(3, Entry(kMapViolet), 0, 0, false, 10);
  EXPECT_TRUE(violet.defaultPen);
  const DotLook lit = MapDotLook(3, Entry(kMapGreen), 0, 0, true, 10);
  EXPECT_EQ(lit.outline, kDotBlack);
  EXPECT_EQ(lit.fill, kDotGreen);
}

// The hit area is a square with its edges left out: at radius 10 the point (109,109) is 9 away
// from slot 3 on both axes and hits, while (110,100) is 10 away and falls through to slot 4, only
// 5 away. At (100,100) both slots match and the lower one wins. The last row repeats a hit on RTU
// 512 with a limit of 320 and finds nothing.
TEST(SiteMapTest, HitTestIsStrictAndTakesTheFirstMatchingSlot) {
  auto sites = std::make_unique<MapSites>();
  sites->rtu[3] = 7;
  sites->x[3] = 100;
  sites->y[3] = 100;
  sites->rtu[4] = 512;
  sites->x[4] = 105;
  sites->y[4] = 100;
  const struct { int x, y; uint32_t maxRtu; int slot; } cases[] = {
      {100, 100, 512, 3}, {109, 109, 512, 3}, {110, 100, 512, 4}, {90, 100, 512, -1},
      {100, 90, 512, -1}, {114, 109, 512, 4}, {115, 100, 512, -1}, {110, 100, 320, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindMapSlot(*sites, c.x, c.y, 10, 1, c.maxRtu), c.slot) << c.x << "," << c.y << " max " << c.maxRtu;
  }
}

// The result of PlaceMapSite is the slot used, or -1 when none is free. An RTU's old slot is
// released before a free one is sought, which is why RTU 512 can still move on a full map but 513
// is refused.
TEST(SiteMapTest, PlacingMovesAnRtuAndAFullMapRefuses) {
  auto sites = std::make_unique<MapSites>();
  EXPECT_EQ(PlaceMapSite(*sites, 512, 10, 20), 0);
  EXPECT_EQ(PlaceMapSite(*sites, 8, 30, 40), 1);
  EXPECT_EQ(PlaceMapSite(*sites, 512, 50, 60), 0);  // moved: its old slot is the first free one
  EXPECT_EQ(sites->x[0], 50u);
  EXPECT_EQ(sites->y[0], 60u);
  EXPECT_EQ(ClearMapRtu(*sites, 8), 1u);
  for (uint32_t s = 0; s < kMapSlots; ++s) sites->rtu[s] = s + 1;
  sites->x[511] = 77;
  EXPECT_EQ(PlaceMapSite(*sites, 513, 1, 1), -1);  // every slot holds another RTU
  EXPECT_EQ(sites->x[511], 77u);
  EXPECT_EQ(PlaceMapSite(*sites, 512, 5, 6), 511);  // already there: it moves
  EXPECT_TRUE(IsMapRtuNumber(512));
  EXPECT_FALSE(IsMapRtuNumber(513));
  EXPECT_FALSE(IsMapRtuNumber(0));
}

// Picking up empties the slot in the caller's copy and keeps the number in the drag, so cancelling
// has something to put back.
TEST(SiteMapTest, EscapePutsTheDraggedSiteBackAndADropMovesIt) {
  auto copy = std::make_unique<MapSites>();
  copy->rtu[2] = 9;
  copy->x[2] = 10;
  MapDrag drag = PickUpMapSite(*copy, 2);
  EXPECT_TRUE(drag.active);
  EXPECT_EQ(copy->rtu[2], 0u);
  CancelMapDrag(*copy, drag);
  EXPECT_EQ(copy->rtu[2], 9u);
  EXPECT_FALSE(drag.active);
  drag = PickUpMapSite(*copy, 2);
  auto fresh = std::make_unique<MapSites>(*copy);
  // A record read again from storage still holds the site in its slot, since a pick-up is not
  // stored; the drop must cope with that.
  fresh->rtu[2] = 9;
  DropMapSite(*fresh, drag, 300, 200);
  EXPECT_EQ(fresh->rtu[2], 9u);
  EXPECT_EQ(fresh->x[2], 300u);
  EXPECT_EQ(fresh->y[2], 200u);
}

// With 320 RTUs, slots 0 to 298 hold RTUs 1 to 299 and slots 316 to 319 hold 317 to 320, which
// makes 303. Slot 31 is column 1 of row 1, so it lies at (80, 90). The last slot, 319, is in row
// 10, the eleventh. The stale RTU in slot 400 shows that the fill clears old entries first.
TEST(SiteMapTest, AddSirensWithRtuCount320SkipsTheGroupAddresses) {
  auto sites = std::make_unique<MapSites>();
  sites->rtu[400] = 5;
  FillSirenGrid(*sites, 320, 0);
  uint32_t filled = 0;
  uint32_t lastRow = 0;
  for (uint32_t s = 0; s < kMapSlots; ++s) {
    if (sites->rtu[s] == 0) continue;
    ++filled;
    EXPECT_EQ(sites->rtu[s], s + 1);
    EXPECT_EQ(sites->x[s], 40 * (s % 30) + 40);
    EXPECT_EQ(sites->y[s], 40 * (s / 30) + 50);
    lastRow = std::max(lastRow, s / 30);
  }
  EXPECT_EQ(filled, 299u + 4u);
  for (uint32_t s = 299; s <= 315; ++s) EXPECT_EQ(sites->rtu[s], 0u) << s;
  EXPECT_EQ(sites->rtu[316], 317u);
  EXPECT_EQ(sites->rtu[319], 320u);
  EXPECT_EQ(sites->rtu[400], 0u);
  EXPECT_EQ(lastRow + 1, 11u);
  FillSirenGrid(*sites, 320, 1);  // extended range: nothing is filled
  EXPECT_EQ(sites->rtu[0], 0u);
}

// Sizes 4 to 14 map to buttons 1301 to 1311, so size 9 gives 1301 + 5 = 1306. Sizes below 4 select
// the last button, and a stored zero draws with radius 14.
TEST(SiteMapTest, DotSizeButtonsAndRadius) {
  const struct { uint8_t size; int button; } cases[] = {{0, 1311}, {3, 1311}, {4, 1301}, {9, 1306}, {14, 1311}};
  for (const auto& c : cases) EXPECT_EQ(DotSizeButton(c.size), c.button) << int(c.size);
  EXPECT_EQ(DotSizeForIndex(0), 4);
  EXPECT_EQ(DotSizeForIndex(10), 14);
  EXPECT_EQ(DotRadius(0), 14);
  EXPECT_EQ(DotRadius(6), 6);
  EXPECT_EQ(DotLabelHeightTenths(14), 105);
  EXPECT_EQ(DotLabelOffset(14), 10);
}

// The folder and the extension are compared without regard to case, but the returned name keeps
// its own case and loses the extension. The length limit counts the extension: 15 letters plus
// ".bmp" just fit.
TEST(SiteMapTest, ChosenBitmapsMustLieInTheDataFolderWithAShortName) {
  const struct { const char* path; bool ok; const char* name; } cases[] = {
      {"/st/Data/county.bmp", true, "county"},
      {"/st/DATA/County.BMP", true, "County"},
      {"/st/Data/abcdefghijklmno.bmp", true, "abcdefghijklmno"},  // 19 characters
      {"/st/Data/abcdefghijklmnop.bmp", false, ""},              // 20
      {"/st/Other/county.bmp", false, ""},
      {"/st/Data/sub/county.bmp", false, ""},
  };
  for (const auto& c : cases) {
    const AddBitmapResult r = CheckChosenBitmap(c.path, "/st/Data");
    EXPECT_EQ(r.ok, c.ok) << c.path;
    EXPECT_EQ(r.name, c.name) << c.path;
  }
}

TEST(SiteMapTest, OnlyBareMapNamesAreOpened) {
  EXPECT_TRUE(IsBareMapName("county.bmp"));
  EXPECT_FALSE(IsBareMapName("../county.bmp"));
  EXPECT_FALSE(IsBareMapName("a/b.bmp"));
  EXPECT_FALSE(IsBareMapName("a\\b.bmp"));
}

// Removing map 1 of 3 moves the sites of map 2 down to index 1 and empties index 2. An index past
// the count must leave the record alone.
TEST(SiteMapTest, MapTablesMoveDownWhenAMapIsRemoved) {
  auto rec = std::make_unique<BaseRecord>();
  for (uint32_t m = 0; m < 3; ++m) {
    rec->mapSites[m].rtu[0] = 10 + m;
    rec->mapDotSize[m] = static_cast<uint8_t>(5 + m);
  }
  RemoveMapTables(*rec, 1, 3);
  EXPECT_EQ(rec->mapSites[0].rtu[0], 10u);
  EXPECT_EQ(rec->mapSites[1].rtu[0], 12u);
  EXPECT_EQ(rec->mapSites[2].rtu[0], 0u);
  EXPECT_EQ(rec->mapDotSize[2], 7);  // dot sizes stay with their index
  RemoveMapTables(*rec, 5, 3);        // nothing to remove
  EXPECT_EQ(rec->mapSites[1].rtu[0], 12u);
}

// The result tells whether a size was changed; the window's constructor writes the record back
// only then, so a second call must return false.
TEST(SiteMapTest, DefaultDotSizesFillOnlyZeros) {
  auto rec = std::make_unique<BaseRecord>();
  rec->mapDotSize[4] = 6;
  EXPECT_TRUE(FillDefaultDotSizes(*rec));
  EXPECT_EQ(rec->mapDotSize[0], 14);
  EXPECT_EQ(rec->mapDotSize[4], 6);
  EXPECT_FALSE(FillDefaultDotSizes(*rec));
}

// GoogleTest builds a new fixture object for each test, so no station_ is carried over from one
// test to the next.
class SiteMapStationTest : public ::testing::Test {
 protected:
  SiteMapStationTest() { shell_testing::EnsureQApplication(); }
  shell_testing::TempShellStation station_;
};

// The mapping holds three characters for each RTU, starting at 3 * (rtu - 1): RTU 7 at offset 18,
// RTU 512 at 1533. The modes are indexed from zero, so RTU 7 is commMode[6].
TEST_F(SiteMapStationTest, LabelsAndModesAreReadOncePerPaint) {
  std::string mapping = DefaultMappingContents();
  mapping.replace(3 * (7 - 1), 3, "042");
  mapping.replace(3 * (512 - 1), 3, "900");
  ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "mapping.dat"), mapping));
  RtuCount = 512;
  char16_t one[] = u"1";
  AccessRtuConfigIni(1, 7, u"CommunicationMode", one, sizeof one);
  MapPaintData data;
  LoadMapPaintData(data);
  EXPECT_TRUE(data.mapped);
  EXPECT_EQ(MapDotLabel(data, 7), "042");
  EXPECT_EQ(MapDotLabel(data, 512), "900");
  EXPECT_EQ(MapDotLabel(data, 8), "008");
  EXPECT_EQ(data.commMode[6], 1);
  EXPECT_EQ(data.commMode[7], 0);
  char label[4];
  GetVirtualSiteNumber("007", label);  // the same as the one-at-a-time lookup
  EXPECT_EQ(MapDotLabel(data, 7), label);
}

// The file's zeros differ from the 0x5A fill, so even a partly copied record would show.
TEST_F(SiteMapStationTest, AShortReadLeavesTheOwnedCopyAsItWas) {
  ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "base.dat"), std::string(64, '\0')));
  auto own = std::make_unique<BaseRecord>();
  std::memset(own.get(), 0x5A, 64);
  EXPECT_FALSE(ReadOwnedBase(*own));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(own.get()), 64), std::string(64, '\x5A'));
}

// On a client the record comes from BaseMirror, and edits to the window's copy must not reach the
// mirror.
TEST_F(SiteMapStationTest, ClientCopiesOwnItsRecord) {
  IsClientStation = 1;
  std::memset(&BaseMirror, 0, sizeof BaseMirror);
  BaseMirror.mapDotSize[0] = 9;
  auto own = std::make_unique<BaseRecord>();
  ASSERT_TRUE(ReadOwnedBase(*own));
  EXPECT_EQ(own->mapDotSize[0], 9);
  own->mapDotSize[0] = 4;
  EXPECT_EQ(BaseMirror.mapDotSize[0], 9);  // a copy, not the mirror
  IsClientStation = 0;
}

}  // namespace
