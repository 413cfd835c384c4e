// The texts of the main menu's items.
#include "station/core/main_window_controls.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"

namespace {

constexpr uint32_t kUpdateSoftwareCommand = 36159;
constexpr int kTextUpdateSoftware = 1206;
constexpr int kTextUpdateClientSoftware = 1236;

constexpr MenuTextItem kMainMenuTexts[] = {
    {true, 0, 0},        // Tools menu
    {true, 1, 708},      // Log menu
    {true, 2, 9},        // Reports menu
    {true, 4, 14},       // Activate menu
    {true, 13, 25},      // Help menu
    {false, 220, 1},     // Backup Data Files
    {false, 108, 2},     // Restore Data Files
    {false, 112, 3},     // Remote synchronisation
    {false, 42, 4},      // User setup
    {false, 701, 5},     // Site Number Mapping
    {false, 90, 7},      // SINAD
    {false, 163, 706},   // Create String File
    {false, 164, 715},   // Select String File
    {false, 172, 918},   // Templates
    {false, 36, 6},      // Quit
    {false, 174, 974},   // RTU firmware update
    {false, 211, 1223},  // IP server list setup
    {false, 20, 8},      // Log, System Log
    {false, 149, 418},   // Command Log
    {false, 23, 10},     // RTU parameters report
    {false, 24, 8},      // Reports, System Log
    {false, 29, 11},     // Print system information
    {false, 46, 12},     // Current RTU Status
    {false, 30, 13},     // Map
    {false, 31, 15},     // Hotkey
    {false, 154, 16},    // Touch-screen activation menu
    {false, 160, 17},    // Manual Activation
    {false, 161, 18},    // PA/VOIP
    {false, 139, 19},    // System Setup
    {false, 140, 20},    // RTU
    {false, 31207, 21},  // Login/Logout
    {false, 35, 22},     // Note Pad
    {false, 47, 23},     // IP speaker units
    {false, 162, 24},    // System Alarm
    {false, 202, 1197},  // Controller IP routes
    {false, 209, 1219},  // IP server status
    {false, 192, 1085},  // Installation manual
    {false, 102, 26},    // Reference Manual
    {false, 214, 1232},  // Upgrade Instructions
    {false, 110, 27},    // About
    {false, kUpdateSoftwareCommand, kTextUpdateSoftware},  // Update software
    {false, 216, 1233},  // Download the IP server package
};

}  // namespace

std::vector<MenuTextItem> MainMenuTextItems(bool clientStation) {
  std::vector<MenuTextItem> items(std::begin(kMainMenuTexts), std::end(kMainMenuTexts));
  if (clientStation) {
    for (MenuTextItem& item : items) {
      if (!item.byPosition && item.id == kUpdateSoftwareCommand) item.slot = kTextUpdateClientSoftware;
    }
  }
  return items;
}

// Each item gets the text of its slot through the main window's menu requests;
// an item the menu does not hold is left alone. A client station greys user
// setup, backup and restore right after the Tools items.
void ApplyMenuStrings(HWND mainWindow) {
  if (mainWindow == nullptr) return;
  const bool client = IsClientStation != 0;
  const auto setText = [&](const MenuTextItem& item) {
    const std::u16string text(u_strings[item.slot]);
    const MenuItemText request{item.byPosition, item.id, text.c_str()};
    SendMessage(mainWindow, kSetMenuItemTextMessage, 0, reinterpret_cast<LPARAM>(&request));
  };
  const std::vector<MenuTextItem> items = MainMenuTextItems(client);
  // The Tools items end with the IP server list setup (command 211).
  size_t at = 0;
  for (; at < items.size(); ++at) {
    setText(items[at]);
    if (!items[at].byPosition && items[at].id == 211) break;
  }
  if (client) {
    for (uint32_t command : kClientGreyedMenuCommands) SendMessage(mainWindow, kEnableMenuItemMessage, command, 0);
  }
  for (++at; at < items.size(); ++at) setText(items[at]);
}
