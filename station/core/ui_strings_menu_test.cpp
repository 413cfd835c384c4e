#include <gtest/gtest.h>

#include "station/core/ui_strings.h"

namespace {

int SlotOfCommand(bool client, uint32_t command) {
  for (const MenuTextItem& item : MainMenuTextItems(client)) {
    if (!item.byPosition && item.id == command) return item.slot;
  }
  return -1;
}

TEST(MainMenuTexts, ItemsTakeTheirSlots) {
  EXPECT_EQ(SlotOfCommand(false, 163), 706);  // Create String File
  EXPECT_EQ(SlotOfCommand(false, 164), 715);  // Select String File
  EXPECT_EQ(SlotOfCommand(false, 31207), 21);
  EXPECT_EQ(SlotOfCommand(false, 36159), 1206);
  EXPECT_EQ(SlotOfCommand(true, 36159), 1236);  // the client station's update item
  EXPECT_EQ(SlotOfCommand(true, 163), 706);

  int menus = 0;
  for (const MenuTextItem& item : MainMenuTextItems(false)) {
    if (!item.byPosition) continue;
    ++menus;
    if (item.id == 13) {
      EXPECT_EQ(item.slot, 25);  // Help
    }
  }
  EXPECT_EQ(menus, 5);
  EXPECT_EQ(MainMenuTextItems(false).size(), 42u);
}

}  // namespace
