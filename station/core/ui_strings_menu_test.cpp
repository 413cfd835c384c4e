/*
 * Checks which string slot a main menu item takes and in what order ApplyMenuStrings sends its
 * requests. A window made for the test records the messages as short strings, so the server's and
 * the client's sequences can be compared as lists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "station/core/main_window_controls.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"

namespace {

int SlotOfCommand(bool client, uint32_t command) {
  for (const MenuTextItem& item : MainMenuTextItems(client)) {
    // Items addressed by position are passed over, since their id is a place in the menu bar and
    // not a command.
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

// The menu requests ApplyMenuStrings sends, in order: "T<pos or id>" for a
// text, "G<command>" for a greyed item.
std::vector<std::string> MenuRequests(bool client) {
  platform::SetUiThread();
  LoadDefaultStrings();
  IsClientStation = client ? 1 : 0;
  std::vector<std::string> requests;
  const HWND window = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == kSetMenuItemTextMessage) {
      const auto* item = reinterpret_cast<const MenuItemText*>(l);
      // An item addressed by position is noted as "P", one addressed by command as "T", so the
      // Tools menu gives "P0" and Map gives "T30".
      requests.push_back((item->byPosition ? "P" : "T") + std::to_string(item->id));
    } else if (msg == kEnableMenuItemMessage && l == 0) {
      requests.push_back("G" + std::to_string(w));
    }
    return 1;
  });
  ApplyMenuStrings(window);
  platform::DestroyWindowHandle(window);
  // The flag is global, so it goes back to 0 for the tests that follow.
  IsClientStation = 0;
  return requests;
}

TEST(MainMenuTexts, AClientGreysUserSetupBackupAndRestoreRightAfterTheToolsItems) {
  const std::vector<std::string> server = MenuRequests(false);
  EXPECT_EQ(server.size(), 42u);
  EXPECT_EQ(server.front(), "P0");
  const std::vector<std::string> client = MenuRequests(true);
  // The 42 texts and three greyed commands.
  ASSERT_EQ(client.size(), 45u);
  const auto at = std::find(client.begin(), client.end(), "T211");  // the last Tools item
  ASSERT_NE(at, client.end());
  EXPECT_EQ(std::vector<std::string>(at + 1, at + 4), (std::vector<std::string>{"G42", "G220", "G108"}));
  // The texts resume with command 20, the item listed right after 211.
  EXPECT_EQ(*(at + 4), "T20");
}

}  // namespace
