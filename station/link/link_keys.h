// The link key sets and their management. The RTUs and every control station
// share one active key set: the encryption mode and key of [encryption] and
// the site security code of the settings record. The set in force before the
// last change is kept as the previous set ([encryption] mode_previous,
// key_previous, security_previous): a key broadcast goes out under it, so that
// units still on the old set can read the new one.
//
// Keys are stored only sealed (EncipherSecret); no key text is ever logged.
// Changing a set writes the settings record's code first and then the
// [encryption] keys in one ini edit; when the second write fails the code is
// put back, so that the station never runs on half a key set.
//
// The key broadcast carries a guard value, an installation setting
// (install.ini [encryption] key_broadcast_guard, equal to the RTUs'
// firmware): without it no broadcast is sent or taken. UI thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/messages.h"
#include "platform/win_types.h"

// Key text lengths: 16 groups (legacy) and 32 groups (AES) of "%03u".
inline constexpr size_t kLegacyKeyTextLength = 63;
inline constexpr size_t kAesKeyTextLength = 127;
inline constexpr const char* kKeyBroadcastGuardKey = "key_broadcast_guard";
inline constexpr const char* kDefaultPreviousCode = "65535";

// The key fields of the Security Key dialog as it shows them.
struct KeyDialogFields {
  bool activeAes = false;
  std::string activeKey;   // key text shown in field 1483
  std::string activeCode;  // field 1299, decimal
  bool previousAes = false;
  std::string previousKey;   // field 1484
  std::string previousCode;  // field 1300
  // Full 32-group working copies, used when a legacy key is widened to AES.
  std::string activeWorking;
  std::string previousWorking;
  ~KeyDialogFields();  // wipes the key texts
  void Wipe();
};

// The stored sets as the dialog shows them: a legacy key text cut to its 16
// groups, the working copy padded to 32 groups with "000". False (logged)
// when no key text can be had (no stored key and no default key).
bool LoadKeyDialogFields(KeyDialogFields& out);

// Whether the shown sets differ from the stored ones (modes, key texts and
// codes).
bool KeyFieldsDiffer(const KeyDialogFields& fields);

// The result of an edit of a key field.
struct KeyFieldEdit {
  std::string text;
  int caret = 0;
  bool error = false;  // the "error" sound plays
};
// The key-field rule: kept is the text before the change, edited the text
// after it, caret the caret after it, limit the field's limit (64 legacy,
// 128 AES). The field keeps its fixed form of groups and separators.
KeyFieldEdit ApplyKeyFieldEdit(const std::string& kept, const std::string& edited, int caret, int limit);

// A mode radio of one set: legacy cuts the key text to 16 groups; AES widens
// a shorter text with groups 17 to 32 of the working copy.
void SwitchKeyMode(std::string& keyText, const std::string& working, bool aes);

// Create New Key: the active set reloaded from the stored one becomes the
// previous set, and 32 bytes of the system's secure random source become the
// active key (cut to 16 groups in legacy mode). Nothing is stored. False when
// the random source or the stored key fails (fields unchanged).
bool CreateNewKey(KeyDialogFields& fields);

// Save's checks: 0 when the fields may be stored, else the UI text to show
// (138 a code above 65535 or not a number, 139 a key text that is not the
// mode's length of "%03u" groups).
int32_t CheckKeyFields(const KeyDialogFields& fields);

// Save's steps 4 to 7 after the checks: stores both sets (sealed keys, the
// active code in the settings record, the previous code text), sets
// AesModeFlag, writes "Active keyset changed" to the system log, and on a
// client station sends varnett.ini to the server station. False with
// nothing changed when a key cannot be sealed or a write fails (logged, and
// error names the UI text or reason for the operator).
bool StoreKeySets(const KeyDialogFields& fields, std::u16string* error);

// The information field of a key broadcast (kind 14), as on the wire.
#pragma pack(push, 1)
struct KeyBroadcast {
  uint8_t kind;        // 14
  uint8_t guard[2];    // the installation's guard value, low byte first
  uint8_t minute;      // BCD
  uint8_t hour;        // BCD
  uint8_t day;         // BCD
  uint8_t month;       // BCD
  uint8_t aes;         // 1 AES key, 0 legacy key
  uint8_t key[32];     // legacy: the first 16 used, the rest 0
  uint8_t code[2];     // site security code, low byte first
  uint8_t second;      // BCD
  uint8_t year;        // BCD, within the century
};
#pragma pack(pop)
static_assert(sizeof(KeyBroadcast) == 44);
static_assert(offsetof(KeyBroadcast, guard) == 1);
static_assert(offsetof(KeyBroadcast, minute) == 3);
static_assert(offsetof(KeyBroadcast, month) == 6);
static_assert(offsetof(KeyBroadcast, aes) == 7);
static_assert(offsetof(KeyBroadcast, key) == 8);
static_assert(offsetof(KeyBroadcast, code) == 40);
static_assert(offsetof(KeyBroadcast, second) == 42);
static_assert(offsetof(KeyBroadcast, year) == 43);

// The installation's guard value; false (logged) when it is not set or not a
// number of 0..65535.
bool ReadKeyBroadcastGuard(uint16_t& guard);

// Builds the broadcast of the stored active set at the frame time (UTC or
// local by UseUtcTime). False when there is no guard or no key.
bool BuildKeyBroadcast(KeyBroadcast& out);

// Queues the key broadcast of the active set to the all-call address, three
// times when "Repeat All Call 3 Times" is on; AesModeFlag follows the stored
// mode while queueing and is restored afterwards. The frames go out under the
// previous key set. Returns the frames queued (0: nothing sent, logged).
int32_t BroadcastLinkKey();

// Adopts the key of another station's broadcast (its information field and
// the station's number): only from a key peer, with the guard, and within
// 600 s (UTC) or 5,400 s (local) of the clock. Writes the code and the active
// key, logs "Active keyset changed" and asks the open dialog to reload.
// Anything else is logged and dropped. The previous set is not changed.
void AcceptLinkKeyUpdate(const uint8_t* info, uint32_t length, uint32_t source);

// The open Security Key dialog's window (null while closed): it reloads its
// fields on kKeyDialogReloadMessage.
extern std::atomic<HWND> SecurityKeyDialogWindow;
inline constexpr UINT kKeyDialogReloadMessage = WM_USER + 1;
