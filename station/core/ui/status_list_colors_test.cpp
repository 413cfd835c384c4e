#include "station/core/ui/status_list_colors.h"

#include <gtest/gtest.h>

namespace {

TEST(DrawStatusListColors, EachColumnTakesItsOwnCode) {
  struct Case {
    uint32_t itemData;
    int column;
    uint32_t text;
  };
  const Case cases[] = {
      {0x21, 0, 0x49C806},          // code 1: green
      {0x21, 1, 0xB22222},          // code 2: red
      {0x21, 2, 0x000000},          // columns without a code: black
      {0, 0, 0x000000},             // item data 0: the whole row black
      {0x3, 0, 0x4169E1},           // blue
      {0x4, 0, 0xD2D200},           // yellow
      {0x5, 0, 0xFF8C00},           // orange
      {0x6, 0, 0x000000},           // codes 6 .. 15 draw black
      {0xF, 0, 0x000000},
      {0x10000000, 7, 0x49C806},    // column 7 is the last with a code
      {0xFFFFFFFF, 8, 0x000000},    // sub-items 8 and up: black on white
      {0x11111111, 12, 0x000000},
  };
  for (const Case& c : cases) {
    const StatusCellColours colours = DrawStatusListColors(c.itemData, c.column);
    EXPECT_EQ(colours.text, c.text) << std::hex << c.itemData << " column " << std::dec << c.column;
    EXPECT_EQ(colours.background, 0xFFFFFFu);
  }
}

}  // namespace
