// The hot keys without their window: the look of the 50 keys from
// ActivationMenu.ini [Screen1] (the remote API reads the same keys), the named
// colours and the caption colour rule, the rights of a key, a press, the
// store of an edited key and Cancel All. The window (station/activation/ui/
// hot_keys_window.h) shows what these decide. UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win_types.h"
#include "station/activation/activation_record.h"
#include "station/core/users.h"

// ---- ActivationMenu.ini --------------------------------------------------------

inline constexpr char kActivationMenuFileName[] = "ActivationMenu.ini";
inline constexpr char16_t kHotKeyScreenSection[] = u"Screen1";
inline constexpr uint32_t kHotKeyGroups = 5;

// A colour as 0x00BBGGRR.
using ButtonColour = uint32_t;
constexpr ButtonColour MakeButtonColour(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<ButtonColour>(r) | (static_cast<ButtonColour>(g) << 8) | (static_cast<ButtonColour>(b) << 16);
}

// The colour names ActivationMenu.ini may use, 8-bit text, matched exactly
// (case counts). "_DEFAULT" (0, 0, 0) leaves a skinned button its own colour.
struct ButtonColourName {
  const char* name;
  ButtonColour colour;
};
inline constexpr uint32_t kButtonColourNames = 21;
extern const std::array<ButtonColourName, kButtonColourNames> ButtonColourNames;
inline constexpr char kDefaultColourName[] = "_DEFAULT";

// The colour of a name (UTF-16 text converted to 8-bit first); none when the
// name is empty or not in the table.
std::optional<ButtonColour> LookUpButtonColour(std::u16string_view name);
// The caption colour of a hot key by its colour name: near-black RGB(1, 1, 1)
// for "_YELLOW" and "_DKYELLOW", else yellow.
ButtonColour HotKeyTextColourForName(std::u16string_view name);
// The caption colour of a plain key by its face: near-black on RGB(255, 255, 0)
// and RGB(220, 220, 0), else yellow.
ButtonColour HotKeyTextColourForFace(ButtonColour face);

// One hot key's look as ActivationMenu.ini gives it.
struct HotKeyLook {
  std::u16string templateFile;  // a .3bt of the templates folder; empty: a plain colour button
  std::u16string colourName;    // ButtonColor<n>
  std::optional<ButtonColour> colour;  // the name's colour; none for an unknown name
  ButtonColour textColour;
};

// [Screen1] of ActivationMenu.ini in the data folder. Hot keys 31 to 50 with
// no template of their own take hot key 1's (hot keys 2 to 30 do not).
struct HotKeyScreen {
  std::u16string backgroundName;         // BackgroundColor, default ""
  std::u16string programBackgroundName;  // BackgroundColorProgram, default "_DKRED"
  std::optional<ButtonColour> normalColour;   // none: the system button face
  std::optional<ButtonColour> programColour;  // none: no Program Mode brush
  std::array<HotKeyLook, kHotKeyCount> keys;  // hot key n at n - 1
  std::array<std::u16string, kHotKeyGroups> groupCaptions;  // Group1 .. Group5
};
HotKeyScreen ReadHotKeyScreen();

// ---- Rights, press, store, Cancel All -----------------------------------------------

// Hot keys 1 to 30 need the user's hot-key right byte, 31 to 50 its bit; a
// Global Administrator has them all.
bool HotKeyAllowed(const UserRecord& user, uint32_t hotKey);

// What a press outside Program Mode did: the blink seconds (the duration
// ActivateRecord returned, 0 when nothing ran) and the status line.
struct HotKeyPress {
  uint32_t blinkSeconds = 0;
  std::u16string status;
};
// Hot key n (1 .. 50) pressed in window: Live PA opens the public-address
// window on a server station and is refused on a client station; any other
// function runs through ActivateRecord, and once carried out it is logged
// "Hotkey-<n>: <name>" (not in Demo Mode). A key the current user has no
// right to does nothing; a key with a zone the station does not have is
// refused with "Invalid Zone Number".
HotKeyPress PressHotKey(HWND window, uint32_t hotKey);

// Kinds of a hot-key change.
inline constexpr uint32_t kHotKeyAdded = 1;
inline constexpr uint32_t kHotKeyChanged = 2;
inline constexpr uint32_t kHotKeyDeleted = 3;
// The kind of storing edited over stored: deleted when the new name is empty,
// added when the stored name was empty, else changed.
uint32_t HotKeyChangeKind(const ActivationRecord& stored, const ActivationRecord& edited);

// The editor's copy of hot key n, confirmed: stores it in HotKeyTable and
// writes hotkey.dat; a client station then sends the file to its server
// station, a server station marks hotkey.dat changed for its clients and
// publishes the change. When hotkey.dat cannot be written the operator is
// told (UI text 564), the key keeps its old record and nothing is sent,
// marked or published. The change kind, or 0 when nothing was stored.
uint32_t StoreHotKey(HWND owner, uint32_t hotKey, const ActivationRecord& edited);

// Cancel All of the hot-keys window: purges the queued non-activation frames
// and the queue, then sends Cancel to all RTUs through ActivateFunctionOnRtu
// (which asks for confirmation). Above 0 (the Cancel went out) the hot-key
// relays are switched off. The result of ActivateFunctionOnRtu.
uint32_t CancelAllFromHotKeys(HWND window);

// True when the station has an RTU whose unit type neither begins with
// "KTW" nor contains "Whelen" (the records 0 .. RtuCount - 1, to a short read).
bool HasOtherRtuFamilies();
