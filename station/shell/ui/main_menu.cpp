/*
 * Builds the main window's menu bar from a static table and runs the command numbers that its
 * items, the toolbar and other windows send. A triggered item sends WM_COMMAND to the main window;
 * MainWindowCommand drops unknown numbers, checks the right the command needs and hands it to
 * RunCommand. The live bar is kept in g_menu as guarded pointers, found by command or by position,
 * so requests made before CreateMainMenu or after DestroyMainMenu find no item and change nothing.
 * The rights check and some of the dialogs go through replaceable pointers, where null means the
 * real ones.
 */
#include "station/shell/ui/main_menu.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <cstring>
#include <map>

#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/activate_record.h"
#include "station/activation/ui/alert_assist_wizard.h"
#include "station/activation/quick_activation.h"
#include "station/activation/side_output_services.h"
#include "station/activation/ui/activation_windows.h"
#include "station/audio/ui/intercom_dialog.h"
#include "station/audio/ui/tts_settings_dialog.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/event_sounds.h"
#include "station/core/main_window_controls.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui_strings.h"
#include "station/integrations/mass_notification_session.h"
#include "station/api/software_update.h"
#include "station/integrations/ui/update_dialog.h"
#include "station/link/neighbour_services.h"
#include "station/link/outgoing_queue.h"
#include "station/link/polling.h"
#include "station/logs/ui/command_log_window.h"
#include "station/logs/ui/rtu_reports.h"
#include "station/logs/ui/status_log_report.h"
#include "station/logs/ui/system_alarm_window.h"
#include "station/logs/ui/system_log_window.h"
#include "station/network/station_database.h"
#include "station/network/ui/ip_server_windows.h"
#include "station/network/ui/peer_station_list.h"
#include "station/network/ui/sync_dialog.h"
#include "station/rtuconfig/ui/rtu_list_window.h"
#include "station/rtuconfig/ui/firmware_update_dialog.h"
#include "station/rtuconfig/ui/level_test_window.h"
#include "station/shell/ui/data_backup.h"
#include "station/shell/ui/desktop_launch.h"
#include "station/shell/ui/login.h"
#include "station/shell/ui/message_helpers.h"
#include "station/shell/ui/site_map_window.h"
#include "station/shell/ui/site_mapping_dialog.h"
#include "station/shell/system_setup.h"

namespace {

// UI texts.
constexpr int kTextAccessDenied = 31;
constexpr int kTextError = 32;
constexpr int kTextSendPlexnote = 44;
constexpr int kTextCancel = 141;

// Commands.
constexpr UINT kUserSetup = 42;
constexpr UINT kIntercom = 47;
constexpr UINT kSinad = 90;
constexpr UINT kRestore = 108;
constexpr UINT kRemoteSync = 112;
constexpr UINT kSendPlexnote = 138;
constexpr UINT kPublicAddress = 161;
constexpr UINT kFirmwareUpdate = 174;
constexpr UINT kTextToSpeech = 194;
constexpr UINT kBackup = 220;
// Not in MenuLayout: this number belongs to a toolbar button, and RunCommand checks that the
// button is shown.
constexpr UINT kUpdateButton = 36160;
// Sent to the hot-keys window as its own command number; MainWindowCommand does not know it.
constexpr WPARAM kHotKeysCancelAll = 1441;

constexpr int kUserSetupPicture = 395;
constexpr int kSendPlexnotePicture = 197;
constexpr uint8_t kCancelFunction = 53;

// Null means CurrentUserHasRight decides; see HasCommandRight.
bool (*g_rightCheck)(UserRight) = nullptr;

// Filled by position, and the first five fields share one signature, so two swapped entries would
// still compile and open the wrong dialog.
const MainMenuDialogs kRealDialogs{&RunUserSetupDialog, &OpenSystemSetup, &RunSiteMappingDialog, &LogoutAndLogin,
                                    &RunTemplatesDialog, &RunUpdateDialog};
// Borrowed, not copied: a replacement table must stay alive until it is taken out again.
const MainMenuDialogs* g_dialogs = nullptr;

// Asked anew for each command, so a replaced table takes effect with the next command.
const MainMenuDialogs& Dialogs() { return g_dialogs != nullptr ? *g_dialogs : kRealDialogs; }


// An item without a UI text must have a fixed one, since a view cannot be built from a null
// pointer.
QString Qt16(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
// Copies the text up to its terminating zero. A later change of u_strings does not reach the menu
// until the item's text is set again.
QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }
std::u16string FromQt(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// ---- the menu bar -------------------------------------------------------------

struct MenuItem {
  UINT command;  // 0 = a separator
  // Slot 0 is a real text, so the test for a fixed text is a negative slot, not zero.
  int slot;      // its UI text; -1 for a fixed text
  const char16_t* fixedText = nullptr;
};

// An entry is either plain (command set, items empty) or a drop-down (command 0); CreateMainMenu
// decides by the command alone.
struct MenuEntry {
  int slot;                        // the entry's UI text
  UINT command;                    // a plain entry's command; 0 for a drop-down
  std::vector<MenuItem> items;     // a drop-down's items
};

// Print System Information (29) has no action and is left out.
const std::vector<MenuEntry>& MenuLayout() {
  // The order is part of the contract: a position here is the index in g_menu.entries and the key
  // in g_menu.dropDowns, and EnableLogMenus relies on Log at 1 and Reports at 2. An entry put in
  // before them would shift both.
  static const std::vector<MenuEntry> layout = {
      {0,
       0,
       {{220, 1},
        {108, 2},
        {112, 3},
        {42, 4},
        {701, 5},
        {90, 7},
        {172, 918},
        {174, 974},
        {211, 1223},
        {kTextToSpeech, -1, u"Text to Speech Settings"},
        {0, 0},
        {163, 706},
        {164, 715},
        {0, 0},
        {36, 6}}},                                 // Tools
      {708, 0, {{20, 8}, {149, 418}}},             // Log
      {9, 0, {{23, 10}, {24, 8}, {46, 12}}},       // Reports
      {13, 30, {}},                                // Map
      {14, 0, {{31, 15}, {154, 16}, {160, 17}, {161, 18}, {kSendPlexnote, kTextSendPlexnote}}},  // Activate
      {19, 139, {}},                               // System Setup
      {20, 140, {}},                               // RTU
      {23, 47, {}},                                // Orvalent
      {22, 35, {}},                                // Note Pad
      {21, 31207, {}},                             // Logout
      {24, 162, {}},                               // System Alarm
      {1197, 202, {}},                             // NQ4100+ IP Status
      {1219, 209, {}},                             // VarnettIP Status
      {25,
       0,
       {{102, 26}, {192, 1085}, {214, 1232}, {0, 0}, {36159, 1206}, {216, 1233}, {0, 0}, {110, 27}}},  // Help
  };
  return layout;
}

// The window owns the bar and can delete it with itself. The QPointers then turn null instead of
// dangling, so users of these fields must test for null.
struct MainMenuBar {
  QPointer<QMenuBar> bar;
  std::vector<QPointer<QAction>> entries;          // by position
  std::map<UINT, QPointer<QAction>> items;         // by command
  std::map<int, std::vector<UINT>> dropDowns;      // position -> commands
};
MainMenuBar g_menu;

// Null both for a command the menu lacks and for an action Qt has already deleted. It uses find,
// so a lookup adds no empty entry to the map.
QAction* ItemAction(UINT command) {
  const auto it = g_menu.items.find(command);
  return it == g_menu.items.end() ? nullptr : it->second.data();
}

// The action is also the context object of the connection, so the connection ends when the action
// is deleted. The window and command are captured by value because they outlive this call only
// that way.
void Connect(QAction* action, HWND mainWindow, UINT command) {
  action->setData(command);
  QObject::connect(action, &QAction::triggered, action,
                   [mainWindow, command] { SendMessage(mainWindow, WM_COMMAND, command, 0); });
  // One action per command: if two items of the layout carried the same number, the later one
  // would replace the earlier here and the earlier could no longer be greyed or renamed.
  g_menu.items[command] = action;
}

// ---- commands --------------------------------------------------------------------

void ShowAccessDenied(HWND hwnd) {
  platform::MessageBoxU16(hwnd, u_strings[kTextAccessDenied], u_strings[kTextError], MB_OK | MB_ICONEXCLAMATION);
}

// Stops what is pending first and activates the cancel function last, addressed to
// GroupAddressBase rather than to one RTU. The hot-keys window is told only if it is open.
void CancelAll(HWND hwnd) {
  PlayEventSound("alarm");
  if (HWND hotKeys = StationWindowHandle(StationWindow::kHotKeys)) {
    SendMessage(hotKeys, WM_COMMAND, kHotKeysCancelAll, 0);
  }
  PurgeNonActivationFrames();
  // Clears the whole record, so the interval and the seconds left both read 0 afterwards, whatever
  // they were.
  std::memset(&RepeatActivation, 0, sizeof RepeatActivation);  // no repetition continues
  ActivateFunctionOnRtu(hwnd, kCancelFunction, GroupAddressBase, u_strings[kTextCancel]);
}

// The request is a shared global passed by address, so its mode has to be set before PollRtus sees
// it.
void PollAll() {
  PurgeNonActivationFrames();
  StandingPollRequest.mode = 0;
  PollRtus(&StandingPollRequest);
}

// The refresh goes out after CheckForUpdate has returned, and only to a dialog that is already
// open; this command opens none.
void RecheckForUpdate() {
  CheckForUpdate();
  if (HWND dialog = UpdateDialogWindow()) SendMessage(dialog, kUpdateDialogRefresh, 0, 0);
}

// Must list the same numbers as the cases of RunCommand. A command added only there would not run,
// because MainWindowCommand returns before the rights check when this says false.
bool IsKnownCommand(UINT command) {
  switch (command) {
    case 20: case 23: case 24: case 25: case 30: case 31: case 35: case 36: case 42: case 46: case 47:
    case 90: case 102: case 108: case 110: case 112: case 120: case 138: case 139: case 140: case 149: case 154:
    case 160: case 161: case 162: case 163: case 164: case 172: case 174: case 177: case 192: case 194:
    case 202: case 209: case 211: case 214: case 216: case 220: case 701: case 31197: case 31198:
    case 31207: case 36158: case 36159: case 36160:
      return true;
    default:
      return false;
  }
}

// Does no rights check of its own: MainWindowCommand makes it first. Only the intercom command
// looks at lParam.
void RunCommand(HWND hwnd, UINT command, LPARAM lParam) {
  switch (command) {
    case 20: ShowSystemLogWindow(hwnd); break;
    case 23: ShowRtuParametersReport(hwnd); break;
    case 24:
    case 25: ShowStatusLogReport(hwnd); break;
    case 30: OpenMapWindow(hwnd); break;
    case 31: ShowHotKeysWindow(hwnd); break;
    case 35: StartTextEditor(hwnd); break;
    // Posted rather than sent, so the window handles the close after this command, and the menu
    // action that started it, have returned.
    case 36: PostMessage(hwnd, WM_CLOSE, 0, 0); break;  // the close checks apply
    case kUserSetup: Dialogs().userSetup(hwnd); break;
    case 46: ShowRtuStatusReport(hwnd); break;
    // Only exactly 1 asks for the call-request form; 0, 2 or any other value opens the ordinary
    // one.
    case kIntercom: RunIntercomDialog(hwnd, lParam == 1 ? 1 : 0); break;
    case kSinad: ShowLevelTestWindow(hwnd); break;
    case 102: OpenProgramDocument(hwnd, "VarnettReference.pdf"); break;
    case kRestore: RestoreDataFiles(hwnd); break;
    case 110: RunAboutDialog(hwnd); break;
    case kRemoteSync: RunSyncDialog(hwnd); break;
    case kSendPlexnote: FetchMassNotificationRecipients(); break;
    case 139: Dialogs().systemSetup(hwnd); break;
    case 120:  // the RTU list, as other windows ask for it
    case 140:  // the RTU menu entry and toolbar button
      // Reset before the window opens, so the list starts on the first RTU and not on the one
      // selected last.
      SelectedRtu = 0;
      ShowRtuListWindow(hwnd);
      break;
    case 149: ShowCommandLogWindow(); break;
    case 154: RunAlertAssist(); break;
    case 160: ShowManualActivation(hwnd); break;
    case kPublicAddress: OpenPublicAddressDialog(hwnd, nullptr, nullptr); break;
    case 162: ShowSystemAlarmWindow(hwnd); break;
    case 163: ExportDefaultStrings(); break;
    case 164: SelectStringFile(); break;
    case 172: Dialogs().templates(hwnd); break;
    case kFirmwareUpdate: RunFirmwareUpdateDialog(hwnd); break;
    case 177: OpenProgramDocument(hwnd, "61837204.pdf"); break;
    case 192: OpenProgramDocument(hwnd, "VarnettInstallation.pdf"); break;
    case kTextToSpeech: RunTtsSettingsDialog(hwnd); break;
    case 202: ShowPeerStationList(hwnd, 0); break;
    case 209: ShowIpServerStatus(hwnd, 0); break;
    case 211: RunServerListDialog(hwnd); break;
    case 214: OpenProgramDocument(hwnd, "UpgradeInstructions.pdf"); break;
    case 216: Dialogs().update(hwnd, 1); break;
    case kBackup: BackupDataFiles(hwnd); break;
    case 701: Dialogs().siteMapping(hwnd); break;
    case 31197: CancelAll(hwnd); break;
    case 31198: PollAll(); break;
    case 31207: Dialogs().logoutAndLogin(hwnd); break;
    case 36158: RecheckForUpdate(); break;
    case 36159: Dialogs().update(hwnd, 0); break;
    case kUpdateButton:
      // The number can arrive while the button is hidden, and then nothing happens. The Help
      // menu's 36159 opens the same flavour 0 without this condition.
      if (IsToolbarButtonShown(MainToolbar, kUpdateButton)) Dialogs().update(hwnd, 0);
      break;
    default:
      break;
  }
}

// While the IP-server kind is 1, IP server 1 (its configured address in the
// station database) is the mass-notification server.
bool HasMassNotificationServer() {
  if (ActiveSettings == nullptr || ActiveSettings->ipServerKind != 1) return false;
  // Zeroed beforehand, so a read that writes nothing leaves an empty string and the answer is
  // false.
  char address[256] = {};
  AccessIpServerRow(nullptr, kIpServerRowRead, 0, address, nullptr, nullptr, nullptr, sizeof address);
  return address[0] != '\0';
}

}  // namespace

// The handle must belong to a QMainWindow. Otherwise the earlier menu is gone, no new one is built
// and g_menu stays empty.
void CreateMainMenu(HWND mainWindow) {
  DestroyMainMenu();
  auto* window = qobject_cast<QMainWindow*>(shell::WidgetForHandle(mainWindow));
  if (window == nullptr) return;
  auto* bar = new QMenuBar(window);
  g_menu.bar = bar;
  const auto& layout = MenuLayout();
  for (size_t position = 0; position < layout.size(); ++position) {
    const MenuEntry& entry = layout[position];
    if (entry.command != 0) {
      QAction* action = bar->addAction(UiText(entry.slot));
      Connect(action, mainWindow, entry.command);
      g_menu.entries.emplace_back(action);
      // Each pass of the loop adds exactly one element to entries, here or in the drop-down
      // branch, which keeps their index equal to the layout position.
      continue;
    }
    QMenu* menu = bar->addMenu(UiText(entry.slot));
    g_menu.entries.emplace_back(menu->menuAction());
    // Creates the list even before the first item is known; the reference stays valid because map
    // insertions do not move elements.
    std::vector<UINT>& commands = g_menu.dropDowns[static_cast<int>(position)];
    for (const MenuItem& item : entry.items) {
      // Separators are drawn but not recorded: Help has eight rows, two of them separators, so its
      // list holds six commands.
      if (item.command == 0) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(item.slot >= 0 ? UiText(item.slot) : Qt16(item.fixedText));
      Connect(action, mainWindow, item.command);
      commands.push_back(item.command);
    }
  }
  // Both pictures show whether the item is checked or not.
  if (QAction* action = ItemAction(kUserSetup)) action->setIcon(QIcon(StationBitmap(kUserSetupPicture)));
  if (QAction* action = ItemAction(kSendPlexnote)) action->setIcon(QIcon(StationBitmap(kSendPlexnotePicture)));
  window->setMenuBar(bar);
}

void DestroyMainMenu() {
  if (!g_menu.bar.isNull()) {
    if (auto* window = qobject_cast<QMainWindow*>(g_menu.bar->parentWidget())) {
      if (window->menuBar() == g_menu.bar) window->setMenuBar(nullptr);  // deletes it
    }
    // The guarded pointer is read again here: if the bar is already gone it is null and the delete
    // does nothing, otherwise the bar goes at once.
    delete g_menu.bar.data();
  }
  g_menu = MainMenuBar{};
}

// The meaning of lParam depends on the message: a flag when enabling, a pointer to a MenuItemText
// when setting a text. That record has to live until the call returns.
LRESULT HandleMainMenuRequest(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kEnableMenuItemMessage) {
    QAction* action = ItemAction(static_cast<UINT>(wParam));
    if (action == nullptr) return 0;
    action->setEnabled(lParam != 0);
    return 1;
  }
  if (msg == kSetMenuItemTextMessage && lParam != 0) {
    const auto* request = reinterpret_cast<const MenuItemText*>(lParam);
    QAction* action = nullptr;
    if (request->byPosition) {
      // By position the id is an index into entries; one past the end leaves the action null and
      // the answer is 0.
      if (request->id < g_menu.entries.size()) action = g_menu.entries[request->id].data();
    } else {
      action = ItemAction(request->id);
    }
    if (action == nullptr || request->text == nullptr) return 0;
    action->setText(QString::fromUtf16(request->text));
    return 1;
  }
  return 0;
}

// The result is 0 for an unknown, a refused and an executed command alike, so a caller cannot tell
// them apart by it.
LRESULT MainWindowCommand(HWND mainWindow, WPARAM wParam, LPARAM lParam) {
  // WM_COMMAND carries a notification code in the high word, which is cut off: 0x0001002A gives
  // 0x2A, command 42.
  const UINT command = static_cast<UINT>(wParam & 0xFFFF);
  if (!IsKnownCommand(command)) return 0;
  if (const std::optional<UserRight> right = CommandRight(command); right && !HasCommandRight(*right)) {
    ShowAccessDenied(mainWindow);
    return 0;
  }
  RunCommand(mainWindow, command, lParam);
  return 0;
}

// A command missing here runs for every user, so a new guarded command needs its case. Exit (36)
// has none because it only posts WM_CLOSE, where the close checks apply.
std::optional<UserRight> CommandRight(UINT command) {
  switch (command) {
    case 42:
      return UserRight::kGlobalAdministrator;
    case 90:
    case 108:
    case 112:
    case 220:
    case 701:
      return UserRight::kToolsMenu;
    case 138:
      return UserRight::kSendPlexnote;
    case 139:
    case 172:
    case 174:
    case 194:
    case 211:
      return UserRight::kConfiguration;
    case 154:
      return UserRight::kEventMenu;
    case 160:
      return UserRight::kManualActivation;
    case 161:
      return UserRight::kPublicAddress;
    default:
      return std::nullopt;
  }
}

// Reads the role and channels as they are now, so it must be called again after they change.
void SetMainMenuStates(HWND mainWindow) {
  const bool server = IsClientStation == 0;
  for (UINT command : {kUserSetup, kBackup, kRestore}) EnableMainMenuItem(mainWindow, command, server);
  EnableMainMenuItem(mainWindow, kFirmwareUpdate, server && HasIpLinkChannel());
  // With only an IP-link channel a server enables both this and the firmware update; with only a
  // radio channel, this one alone.
  EnableMainMenuItem(mainWindow, kPublicAddress, server && (HasRadioChannel() || HasIpLinkChannel()));
  EnableMainMenuItem(mainWindow, kRemoteSync, server && HasIpServer1Address());
  EnableMainMenuItem(mainWindow, kSinad, server && HasRtuDataChannel());
  EnableMainMenuItem(mainWindow, kIntercom, server);
  // The last argument runs opposite to an enable flag: 0 shows the button, 1 hides it.
  ShowToolbarButton(MainToolbar, kIntercom, server ? 0 : 1);
  // Depends on the configured server address and not on the station role, so a client station can
  // have it too.
  const bool plexnote = HasMassNotificationServer();
  EnableMainMenuItem(mainWindow, kSendPlexnote, plexnote);
  ShowToolbarButton(MainToolbar, kSendPlexnote, plexnote ? 0 : 1);
}

void EnableMainMenuItem(HWND, UINT command, bool enable) {
  if (QAction* action = ItemAction(command)) action->setEnabled(enable);
}

std::vector<std::u16string> MainMenuEntries() {
  std::vector<std::u16string> texts;
  // A deleted entry yields an empty text instead of being skipped, so the indexes still match the
  // positions.
  for (const QPointer<QAction>& entry : g_menu.entries) texts.push_back(entry ? FromQt(entry->text()) : u"");
  return texts;
}

std::vector<UINT> MainMenuDropDown(int position) {
  const auto it = g_menu.dropDowns.find(position);
  return it == g_menu.dropDowns.end() ? std::vector<UINT>{} : it->second;
}

void EnableLogMenus(HWND, bool enable) {
  for (size_t position : {size_t{1}, size_t{2}}) {
    // Before the menu is built, entries is empty and both positions are skipped.
    if (position < g_menu.entries.size() && g_menu.entries[position] != nullptr) {
      g_menu.entries[position]->setEnabled(enable);
    }
  }
  if (g_menu.bar != nullptr) g_menu.bar->update();
}

bool MainMenuEntryEnabled(int position) {
  // The negative test comes first, since the cast would turn -1 into a huge index.
  if (position < 0 || static_cast<size_t>(position) >= g_menu.entries.size()) return false;
  const QAction* entry = g_menu.entries[static_cast<size_t>(position)].data();
  return entry != nullptr && entry->isEnabled();
}

std::optional<MainMenuItemState> MainMenuItem(UINT command) {
  QAction* action = ItemAction(command);
  if (action == nullptr) return std::nullopt;
  return MainMenuItemState{FromQt(action->text()), action->isEnabled(), !action->icon().isNull()};
}

bool HasCommandRight(UserRight right) {
  return g_rightCheck != nullptr ? g_rightCheck(right) : CurrentUserHasRight(right);
}

void SetCommandRightCheck(bool (*check)(UserRight)) { g_rightCheck = check; }

void SetMainMenuDialogs(const MainMenuDialogs* dialogs) { g_dialogs = dialogs; }
