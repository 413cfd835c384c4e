/*
 * Checks the conversion between map codes and map-state entries in both directions, and the
 * clearing of the shared table. The code tests work on local entries, so they need no lock. Only
 * the clearing test writes the global RtuMapState, and it leaves it zeroed.
 */
#include "station/core/rtu_map_state.h"

#include <gtest/gtest.h>

namespace {

struct MapCodeCase {
  uint32_t code;
  uint8_t colourClass;
  uint32_t blink;
  uint32_t commFail;
};

TEST(RtuMapState, MapCodesRestoreTheirEntries) {
  const MapCodeCase cases[] = {
      {0, kMapBlue, 0, 0},  {1, kMapViolet, 0, 1}, {2, kMapGreen, 0, 0}, {3, kMapRed, 0, 0},
      {4, kMapGreen, 1, 0}, {5, kMapRed, 1, 0},    {6, kMapYellow, 1, 0},
  };
  for (const MapCodeCase& c : cases) {
    // Colour 9 and the two 7s are values no map code gives, so a field that ApplyMapCode failed to
    // write would show below.
    RtuMapEntry entry{9, 7, 1, 7, 1};
    ASSERT_TRUE(ApplyMapCode(entry, c.code)) << c.code;
    EXPECT_EQ(entry.colourClass, c.colourClass) << c.code;
    EXPECT_EQ(entry.blink, c.blink) << c.code;
    EXPECT_EQ(entry.commFail, c.commFail) << c.code;
    // The blink phase and a waiting call request are not part of the stored code.
    EXPECT_EQ(entry.blinkPhase, 1u) << c.code;
    EXPECT_EQ(entry.callRequest, 1u) << c.code;
  }
}

TEST(RtuMapState, UnknownCodeLeavesTheEntry) {
  // 7 is the first index past the seven-row code table.
  for (uint32_t code : {7u, 9u, 0xFFFFFFFFu}) {
    RtuMapEntry entry{kMapRed, 1, 0, 0, 1};
    EXPECT_FALSE(ApplyMapCode(entry, code));
    EXPECT_EQ(entry.colourClass, kMapRed);
    EXPECT_EQ(entry.blink, 1u);
    EXPECT_EQ(entry.callRequest, 1u);
  }
}

TEST(RtuMapState, MapCodeForIsTheInverse) {
  // Every code that stores a distinct state comes back from its own entry.
  for (uint32_t code = 0; code <= 6; ++code) {
    RtuMapEntry entry{};
    ASSERT_TRUE(ApplyMapCode(entry, code));
    EXPECT_EQ(MapCodeFor(entry.colourClass, entry.blink), code) << code;
  }
  // MapCodeFor ignores blink for these three colours; ApplyMapCode yields none of these pairs, so
  // the loop cannot reach them.
  EXPECT_EQ(MapCodeFor(kMapBlue, 1), 0u);
  EXPECT_EQ(MapCodeFor(kMapYellow, 0), 6u);
  EXPECT_EQ(MapCodeFor(kMapViolet, 1), 1u);
}

TEST(RtuMapState, ClearZeroesTheWholeTable) {
  RtuMapState[0] = {kMapRed, 1, 1, 1, 1};
  RtuMapState[kMapStateEntries - 1] = {kMapGreen, 0, 0, 0, 1};
  ClearRtuMapStates();
  for (const RtuMapEntry& entry : RtuMapState) {
    EXPECT_EQ(entry.colourClass, 0);
    EXPECT_EQ(entry.blink | entry.blinkPhase | entry.commFail | entry.callRequest, 0u);
  }
}

}  // namespace
