/*
 * Reads the look of the hot keys from ActivationMenu.ini and carries out what an operator does
 * with a key: press it, store an edited copy of it, or cancel everything. ReadHotKeyScreen fetches
 * each text through ScreenValue and turns colour names into colours with the table below.
 * PressHotKey and StoreHotKey share HotKeyTable, where hot key n is at n - 1: a press works on a
 * copy, a store replaces the entry and takes it back if the file cannot be written.
 * IsClientStation decides whether Live PA may open and whether a stored change goes to the server
 * station or is marked and published here.
 */
#include "station/activation/hot_keys.h"

#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/activate_record.h"
#include "station/activation/function_codes.h"
#include "station/activation/quick_activation.h"
#include "station/activation/side_output_services.h"
#include "station/activation/zones.h"
#include "station/core/link_command.h"
#include "station/core/record_files.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/link_records.h"
#include "station/link/neighbour_services.h"
#include "station/link/outgoing_queue.h"
#include "station/logs/io_board_services.h"
#include "station/logs/system_log.h"

// kButtonColourNames must grow with this list; if it were larger than the list, the spare entries
// would have null names, which LookUpButtonColour cannot compare. "_BLACK" is 1, 1, 1 and so stays
// distinct from "_DEFAULT", which is 0. Red is in the low byte: "_ORANGE" becomes 0x000683FF.
const std::array<ButtonColourName, kButtonColourNames> ButtonColourNames = {{
    {"_CLOUDBLUE", MakeButtonColour(128, 184, 223)},
    {"_WHITE", MakeButtonColour(255, 255, 255)},
    {"_BLACK", MakeButtonColour(1, 1, 1)},
    {"_DKGRAY", MakeButtonColour(128, 128, 128)},
    {"_LLTGRAY", MakeButtonColour(220, 220, 220)},
    {"_LTGRAY", MakeButtonColour(192, 192, 192)},
    {"_YELLOW", MakeButtonColour(255, 255, 0)},
    {"_DKYELLOW", MakeButtonColour(220, 220, 0)},
    {"_RED", MakeButtonColour(255, 0, 0)},
    {"_DKRED", MakeButtonColour(128, 0, 0)},
    {"_BLUE", MakeButtonColour(0, 0, 255)},
    {"_LBLUE", MakeButtonColour(192, 192, 255)},
    {"_DKBLUE", MakeButtonColour(0, 0, 128)},
    {"_CYAN", MakeButtonColour(0, 255, 255)},
    {"_DKCYAN", MakeButtonColour(0, 128, 128)},
    {"_GREEN", MakeButtonColour(0, 255, 0)},
    {"_DKGREEN", MakeButtonColour(0, 200, 0)},
    {"_MAGENTA", MakeButtonColour(255, 0, 255)},
    {"_DKMAGENTA", MakeButtonColour(128, 0, 128)},
    {"_ORANGE", MakeButtonColour(255, 131, 6)},
    {"_DEFAULT", MakeButtonColour(0, 0, 0)},
}};

namespace {

constexpr ButtonColour kNearBlack = MakeButtonColour(1, 1, 1);
// These two must equal "_YELLOW" and "_DKYELLOW" in the table, or the caption rule by face and the
// one by name would disagree. kYellow is also the caption colour on other faces.
constexpr ButtonColour kYellow = MakeButtonColour(255, 255, 0);
constexpr ButtonColour kDarkYellow = MakeButtonColour(220, 220, 0);
constexpr uint32_t kValueUnits = 256;  // the keys are read into 256-character buffers

// UI texts.
constexpr int kTextHotkey = 15;
constexpr int kTextError = 32;
constexpr int kTextCancel = 141;
constexpr int kTextInvalidZoneNumber = 164;
constexpr int kTextLivePaNotFromClients = 356;
constexpr int kTextActivating = 357;
constexpr int kTextErrorWritingFile = 564;

constexpr uint8_t kEventActivation = 16;

std::u16string ScreenValue(const std::u16string& key, std::u16string_view def, const std::string& path) {
  char16_t value[kValueUnits] = {};
  // The copy gives the default a terminating null, which a string_view does not promise.
  const std::u16string fallback(def);
  platform::GetIniString(kHotKeyScreenSection, key.c_str(), fallback.c_str(), value, sizeof value, path);
  return platform::FieldTextU16(value, kValueUnits);
}

std::u16string Numbered(std::u16string_view key, uint32_t n) {
  return std::u16string(key) + platform::Utf8ToU16(std::to_string(n));
}

}  // namespace

// Gives none for an unknown name, which is not the same as "_DEFAULT": that name is found and its
// colour is a real 0.
std::optional<ButtonColour> LookUpButtonColour(std::u16string_view name) {
  const std::string narrow = platform::U16ToCp1252(name);
  if (narrow.empty()) return std::nullopt;
  for (const ButtonColourName& entry : ButtonColourNames) {
    if (narrow == entry.name) return entry.colour;
  }
  return std::nullopt;
}

// Looks at the name alone, so an empty or unknown name without a colour still gets a caption
// colour, yellow.
ButtonColour HotKeyTextColourForName(std::u16string_view name) {
  const std::string narrow = platform::U16ToCp1252(name);
  return narrow == "_YELLOW" || narrow == "_DKYELLOW" ? kNearBlack : kYellow;
}

ButtonColour HotKeyTextColourForFace(ButtonColour face) {
  return face == kYellow || face == kDarkYellow ? kNearBlack : kYellow;
}

HotKeyScreen ReadHotKeyScreen() {
  const std::string path = platform::ResolveDataPath(DataFolder, kActivationMenuFileName);
  HotKeyScreen screen;
  screen.backgroundName = ScreenValue(u"BackgroundColor", u"", path);
  screen.programBackgroundName = ScreenValue(u"BackgroundColorProgram", u"_DKRED", path);
  screen.normalColour = LookUpButtonColour(screen.backgroundName);
  screen.programColour = LookUpButtonColour(screen.programBackgroundName);
  std::u16string firstTemplate;
  for (uint32_t n = 1; n <= kHotKeyCount; ++n) {
    HotKeyLook& look = screen.keys[n - 1];
    look.templateFile = ScreenValue(Numbered(u"ButtonTemplate", n), u"", path);
    // Hot key 1 is read first, so its template is known when the loop reaches 31. If hot key 1 has
    // none, keys 31 to 50 stay without one too.
    if (n == 1) firstTemplate = look.templateFile;
    if (n >= 31 && look.templateFile.empty()) look.templateFile = firstTemplate;
    look.colourName = ScreenValue(Numbered(u"ButtonColor", n), u"_DKCYAN", path);
    look.colour = LookUpButtonColour(look.colourName);
    look.textColour = HotKeyTextColourForName(look.colourName);
  }
  for (uint32_t g = 1; g <= kHotKeyGroups; ++g) {
    const std::u16string key = Numbered(u"Group", g);
    // The key is its own default: with no Group3 in the file, the third caption is "Group3".
    screen.groupCaptions[g - 1] = ScreenValue(key, key, path);
  }
  return screen;
}

bool HotKeyAllowed(const UserRecord& user, uint32_t hotKey) {
  // Comes before the administrator's right, so 0 and 51 are refused to everybody. PressHotKey
  // relies on this before it indexes the table with hotKey - 1.
  if (hotKey < 1 || hotKey > kHotKeyCount) return false;
  return user.rights[kUserGlobalAdministrator] != 0 || HotKeyRight(user, hotKey);
}

HotKeyPress PressHotKey(HWND window, uint32_t hotKey) {
  HotKeyPress press;
  if (!HotKeyAllowed(CurrentUser, hotKey)) return press;  // rights may have changed since the keys were set
  // Sealing and running work on this copy, so a press leaves the entry in HotKeyTable as it is.
  auto copy = std::make_unique<ActivationRecord>(HotKeyTable[hotKey - 1]);
  SealActivationRecord(*copy);
  // Stands before the Live PA branch, so a zone beyond the limit stops that function as well.
  if (ZoneBeyondLimit(*copy) != 0) {  // kept from a time of Dynamic Zoning
    platform::MessageBoxU16(window, u_strings[kTextInvalidZoneNumber], u_strings[kTextError], MB_OK | MB_ICONEXCLAMATION);
    return press;
  }
  if (copy->function == kCodeLivePa) {
    if (IsClientStation) {
      platform::MessageBoxU16(window, u_strings[kTextLivePaNotFromClients], u_strings[kTextError],
                              MB_OK | MB_ICONEXCLAMATION);
    } else {
      OpenPublicAddressDialog(MainWindow, copy.get(), nullptr);
    }
    return press;
  }
  press.blinkSeconds = ActivateRecord(window, *copy, 0);
  // With 0 nothing ran, so there is neither a status line nor a log entry.
  if (press.blinkSeconds == 0) return press;
  const std::u16string name = ActivationName(*copy);
  press.status = platform::FormatW(u"%s %s", u_strings[kTextActivating], name);
  if (!IsDemoModeOn()) {
    const std::u16string line = platform::FormatW(u"%s-%d: %s", u_strings[kTextHotkey], hotKey, name);
    WriteSystemLog(1, kEventActivation, line.c_str());
  }
  return press;
}

uint32_t HotKeyChangeKind(const ActivationRecord& stored, const ActivationRecord& edited) {
  // The new name is tested first, so storing an unnamed record over an unnamed one also counts as
  // deleted.
  if (edited.name[0] == u'\0') return kHotKeyDeleted;
  if (stored.name[0] == u'\0') return kHotKeyAdded;
  return kHotKeyChanged;
}

uint32_t StoreHotKey(HWND owner, uint32_t hotKey, const ActivationRecord& edited) {
  if (hotKey < 1 || hotKey > kHotKeyCount) return 0;
  ActivationRecord& slot = HotKeyTable[hotKey - 1];
  auto old = std::make_unique<ActivationRecord>(slot);
  // slot refers to the table entry itself, so the kind must be found before the entry is
  // overwritten. Afterwards both names would be equal and an added key would count as changed.
  const uint32_t kind = HotKeyChangeKind(slot, edited);
  {
    // The block ends the lock before the file is written and before a message box can wait for the
    // operator.
    platform::CriticalSectionLock lock(HotKeyTableLock);
    slot = edited;
  }
  // Takes no record, so the edit must already be in the table. The old copy is what makes the way
  // back possible when the write fails.
  if (!WriteHotKeyTable()) {
    {
      platform::CriticalSectionLock lock(HotKeyTableLock);
      slot = *old;  // the key and hotkey.dat stay as they were
    }
    platform::MessageBoxU16(owner, u_strings[kTextErrorWritingFile], u_strings[kTextError],
                            MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  if (IsClientStation) {
    LinkCommand(kLinkSendFile, kHotKeyFileName);
  } else {
    MarkFileChanged(kChangedHotKeys);
    // For a deleted key slot already holds the unnamed record; the kind tells the receiver what
    // happened.
    PublishHotkeyChange(slot, kind);
  }
  return kind;
}

uint32_t CancelAllFromHotKeys(HWND window) {
  // Both clean-ups run before the Cancel is queued, so they cannot sweep it away. They also run
  // before the operator confirms, so declining does not bring the dropped frames back.
  PurgeNonActivationFrames();
  ClearOutgoingQueue();
  const uint32_t result = ActivateFunctionOnRtu(window, kCodeCancel, GroupAddressBase, u_strings[kTextCancel]);
  if (result > 0) DriveHotkeyRelays(-1);
  return result;
}

bool HasOtherRtuFamilies() {
  auto rec = std::make_unique<RtuRecord>();
  for (uint32_t n = 1; n <= RtuCount; ++n) {
    // A record that cannot be read ends the search, and the answer then rests on the units before
    // it.
    if (!ReadRtu(n, *rec)) break;
    const std::string type = platform::FieldText(rec->unitType, sizeof rec->unitType);
    // rfind with position 0 can match only at the start, so it is a prefix test. "Whelen" may
    // stand anywhere in the text, and case counts for both.
    if (type.rfind("KTW", 0) != 0 && type.find("Whelen") == std::string::npos) return true;
  }
  return false;
}
