/*
 * Manages the station's active and previous link key sets: shows and edits them for the key
 * dialog, stores them, and sends or takes over the active key by broadcast. Key texts and modes
 * live in the main ini file, the active security code in base.dat, and AesModeFlag holds the mode
 * in use. Dialog data goes from LoadKeyDialogFields through the edit helpers and CheckKeyFields to
 * StoreKeySets. A broadcast goes from BuildKeyBroadcast through BroadcastLinkKey to
 * AcceptLinkKeyUpdate at the receiver. Both storing paths seal the key first, then write base.dat,
 * then the ini file, and change AesModeFlag last.
 */
#include "station/link/link_keys.h"

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/random.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/link_command.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui_strings.h"
#include "station/link/link_encryption.h"
#include "station/link/link_service_hooks.h"
#include "station/link/rtu_commands.h"
#include "station/link/rtu_replies.h"
#include "station/logs/system_log.h"

// Null while there is no dialog to tell. AcceptLinkKeyUpdate loads it once, so its null test and
// its message use the same handle.
std::atomic<HWND> SecurityKeyDialogWindow{nullptr};

namespace {

// The kText constants are indexes into u_strings; CheckKeyFields returns the first two as its
// result.
constexpr int kTextCodeTooLarge = 138;
constexpr int kTextInvalidKey = 139;
constexpr int kTextKeysetChanged = 1004;
constexpr int kKeyGroups = 32;
// Room for a key text and its sealed form, which replaces it in the same buffer. The longest text,
// 32 groups, takes 32 * 4 - 1 = 127 characters.
constexpr uint32_t kSealBuffer = 256;
// Largest accepted distance, in seconds, between a key broadcast's time and the own clock. Clocks
// one hour (3,600 s) apart still pass in local time but not in UTC.
constexpr int64_t kUtcWindowSeconds = 600;
constexpr int64_t kLocalWindowSeconds = 5400;

// clear() alone would leave the characters in memory, and a plain memset before it could be
// optimised away; OPENSSL_cleanse is not.
void Cleanse(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

// "000" groups 17 to 32, appended to a 16-group text.
constexpr std::string_view kZeroGroups = "-000-000-000-000-000-000-000-000-000-000-000-000-000-000-000-000";

// One stored set as the dialog shows it.
bool LoadShownSet(bool previous, bool& aes, std::string& text, std::string& working) {
  // The working text always spans 32 groups where the stored text is whole: a legacy key of 63
  // characters plus 64 of zero groups gives 127. SwitchKeyMode takes groups 17 to 32 from it.
  LinkKeySet set;
  if (!ReadLinkKeySet(previous, set)) return false;
  aes = set.aes;
  text = std::move(set.keyText);
  Cleanse(set.keyText);
  if (aes) {
    working = text;
  } else {
    if (text.size() > kLegacyKeyTextLength) text.resize(kLegacyKeyTextLength);
    working = text;
    working.append(kZeroGroups);
  }
  return true;
}

std::string StoredPreviousCode() {
  char value[16] = {};
  platform::GetIniString(kEncryptionSection, kSecurityPreviousKey, kDefaultPreviousCode, value, sizeof value,
                         MainIniPath());
  return value;
}

// A code field's value: decimal digits up to 65535.
bool ParseCode(const std::string& text, uint16_t& code) {
  // Five digits at most keep the sum far below the 32-bit limit, so the range test after the loop
  // is enough: "65535" passes, "65536" does not. The code is written only on success.
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > 65535) return false;
  code = static_cast<uint16_t>(value);
  return true;
}

// A key text of exactly the mode's length, each group three digits of 0..255.
bool IsWellFormedKey(const std::string& text, bool aes) {
  const size_t length = aes ? kAesKeyTextLength : kLegacyKeyTextLength;
  if (text.size() != length) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // Groups are four characters apart, so each index with remainder 3 is a separator: 3, 7, 11
    // and so on.
    if (i % 4 == 3) {
      if (text[i] != '-') return false;
    } else if (text[i] < '0' || text[i] > '9') {
      return false;
    }
  }
  // The first loop has shown that these are digits, and the length check that each group is whole,
  // so i + 2 stays inside the text. "255" passes and "256" is refused.
  for (size_t i = 0; i < text.size(); i += 4) {
    if ((text[i] - '0') * 100 + (text[i + 1] - '0') * 10 + (text[i + 2] - '0') > 255) return false;
  }
  return true;
}

// The sealed form of a key text in a buffer of its own; false (logged by the
// sealing) when it cannot be sealed.
bool Seal(const std::string& text, char (&buffer)[kSealBuffer]) {
  // The zeros end the text, and the size check keeps at least one of them. EncipherSecret works in
  // place, so after a failure the buffer may still hold the plain key and the callers wipe it.
  std::memset(buffer, 0, sizeof buffer);
  if (text.size() >= sizeof buffer) return false;
  std::memcpy(buffer, text.data(), text.size());
  return EncipherSecret(buffer) > 0;
}

// Writes the settings record's security code; false when base.dat cannot be
// written (the record in use is then unchanged).
bool WriteSecurityCode(uint16_t code) {
  return write_base_field(offsetof(BaseRecord, securityCode), &code, sizeof code);
}

// Without settings the code counts as 0.
uint16_t SecurityCodeInUse() { return ActiveSettings != nullptr ? ActiveSettings->securityCode : 0; }

void LogKeyProblem(const char* text) { LogError(text, __LINE__, __FILE_NAME__); }

// A heard key update that could not be stored: the error log says why and,
// so that the operator learns the station is not on the other stations' key,
// the system log gets a system message (short enough for its text field, no
// key material).
void ReportKeyNotTaken(uint32_t source, const char* why, const char* brief) {
  LogKeyProblem((std::string("key broadcast not taken: ") + why).c_str());
  const std::string text = "Key from " + std::to_string(source) + " not taken: " + brief;
  WriteSystemLog(0, 0, platform::Cp1252ToU16(text).c_str());
}

// Without the hook no station is a peer, so AcceptLinkKeyUpdate drops the broadcast.
bool IsKeyPeer(uint32_t station) {
  if (auto f = LinkService(&LinkServiceHooks::isKeyPeer, "isKeyPeer")) return f(station);
  return false;
}

}  // namespace

KeyDialogFields::~KeyDialogFields() { Wipe(); }

// Wipes the four key strings; the modes and the two code texts stay as they are.
void KeyDialogFields::Wipe() {
  Cleanse(activeKey);
  Cleanse(previousKey);
  Cleanse(activeWorking);
  Cleanse(previousWorking);
}

// Everything is read into a local first, so a failed read leaves the caller's fields as they were.
// The keys are swapped and not copied, which leaves no second copy, and the destructor of the
// local wipes what it holds on an early return.
bool LoadKeyDialogFields(KeyDialogFields& out) {
  KeyDialogFields f;
  if (!LoadShownSet(false, f.activeAes, f.activeKey, f.activeWorking)) return false;
  if (!LoadShownSet(true, f.previousAes, f.previousKey, f.previousWorking)) return false;
  f.activeCode = std::to_string(SecurityCodeInUse());
  f.previousCode = StoredPreviousCode();
  out.Wipe();
  out.activeAes = f.activeAes;
  out.previousAes = f.previousAes;
  out.activeKey.swap(f.activeKey);
  out.previousKey.swap(f.previousKey);
  out.activeWorking.swap(f.activeWorking);
  out.previousWorking.swap(f.previousWorking);
  out.activeCode = f.activeCode;
  out.previousCode = f.previousCode;
  return true;
}

// A stored set that cannot be read counts as different. The working texts are not compared, since
// they are no part of what StoreKeySets writes.
bool KeyFieldsDiffer(const KeyDialogFields& fields) {
  KeyDialogFields stored;
  if (!LoadKeyDialogFields(stored)) return true;
  return fields.activeAes != stored.activeAes || fields.previousAes != stored.previousAes ||
         fields.activeKey != stored.activeKey || fields.previousKey != stored.previousKey ||
         fields.activeCode != stored.activeCode || fields.previousCode != stored.previousCode;
}

// Turns an edit of the key field into overwriting, so that the text keeps its length and its
// separators. The kind of edit is told from the two lengths alone; digits are not checked here but
// by CheckKeyFields before storing. The limit is one more than the longest text allowed.
KeyFieldEdit ApplyKeyFieldEdit(const std::string& kept, const std::string& edited, int caret, int limit) {
  KeyFieldEdit out;
  const auto refuse = [&] {
    out.text = kept;
    out.caret = 0;
    out.error = true;
    return out;
  };
  // The first place where the two texts differ.
  size_t p = 0;
  while (p < kept.size() && p < edited.size() && kept[p] == edited[p]) ++p;
  if (edited.size() == kept.size()) {
    // Same length means characters were replaced: the text is taken if the separators are still in
    // place, otherwise the kept text comes back with the error flag.
    for (size_t i = 3; i < edited.size(); i += 4) {
      if (edited[i] != '-') return refuse();
    }
    out.text = edited;
    out.caret = caret;
    return out;
  }
  // The edited text is the shorter one, so p is at most its length and kept[p] exists. Deleting
  // the "1" of "012-345" gives "002-345" with the caret at 1; deleting the separator gives
  // "010-345" with the caret at 2.
  if (edited.size() + 1 == kept.size()) {  // one character deleted at p
    out.text = kept;
    if (kept[p] == '-') {
      // A separator deleted: it comes back and the digit before it becomes "0".
      if (p > 0) out.text[p - 1] = '0';
      out.caret = p > 0 ? static_cast<int>(p - 1) : 0;
    } else {
      out.text[p] = '0';
      out.caret = static_cast<int>(p);
    }
    return out;
  }
  // Typing "9" before the separator of "012-345" arrives as "0129-345": p is 3, the separator is
  // skipped, and the result is "012-945" with the caret at 5.
  if (edited.size() == kept.size() + 1) {  // one character typed at p
    const char typed = edited[p];
    out.text = kept;
    size_t at = p;
    if (at < kept.size() && kept[at] == '-') ++at;  // a separator: the character after it
    // Nothing is left to overwrite at the end, so the kept text stays and the caret goes behind
    // it.
    if (at >= kept.size() || static_cast<int>(at) >= limit - 1) {
      out.caret = static_cast<int>(kept.size());
      return out;
    }
    out.text[at] = typed;
    out.caret = static_cast<int>(at + 1);
    return out;
  }
  // With 63 characters kept and a limit of 64, this needs at least 126 characters. The first 63
  // become the text, so a key pasted in front replaces the old one.
  if (limit > 1 && edited.size() >= kept.size() + static_cast<size_t>(limit - 1)) {  // a whole key pasted
    out.text = edited.substr(0, static_cast<size_t>(limit - 1));
    out.caret = static_cast<int>(out.text.size());
    return out;
  }
  return refuse();
}

// To legacy, the text is cut to 16 groups; to AES, groups 17 to 32 come back from the working text
// while the first 16 stay as edited. The working text is not changed, so the mode can be switched
// back and forth.
void SwitchKeyMode(std::string& keyText, const std::string& working, bool aes) {
  if (!aes) {
    if (keyText.size() > kLegacyKeyTextLength) keyText.resize(kLegacyKeyTextLength);
    return;
  }
  if (keyText.size() < kAesKeyTextLength && working.size() >= kAesKeyTextLength) {
    keyText.append(working, kLegacyKeyTextLength, kAesKeyTextLength - kLegacyKeyTextLength);
  }
}

// Fills the dialog fields only; nothing is stored until StoreKeySets. The stored active set and
// the code in use become the previous ones, while the active code field keeps its text. The fields
// stay untouched when the read or the random source fails.
bool CreateNewKey(KeyDialogFields& fields) {
  bool aes = false;
  std::string active, working;
  if (!LoadShownSet(false, aes, active, working)) return false;
  uint8_t bytes[kKeyGroups];
  if (!platform::RandomBytes(bytes, sizeof bytes)) {
    OPENSSL_cleanse(bytes, sizeof bytes);
    Cleanse(active);
    Cleanse(working);
    LogKeyProblem("no new link key: the random source failed");
    return false;
  }
  // All 32 groups are made in legacy mode too. The field then shows the first 16, and the working
  // text holds the rest, so switching to AES extends the key with random groups and not with
  // zeros.
  std::string fresh = FormatKeyText(bytes, sizeof bytes);
  OPENSSL_cleanse(bytes, sizeof bytes);
  fields.Wipe();
  fields.activeAes = aes;
  fields.previousAes = aes;
  fields.previousKey.swap(active);
  fields.previousWorking.swap(working);
  fields.previousCode = std::to_string(SecurityCodeInUse());
  fields.activeWorking = fresh;
  fields.activeKey = aes ? fresh : fresh.substr(0, kLegacyKeyTextLength);
  Cleanse(fresh);
  return true;
}

// Returns 0 when all fields can be stored, otherwise the index of the message to show. The codes
// are checked before the keys, and each key against the length of its own mode.
int32_t CheckKeyFields(const KeyDialogFields& fields) {
  uint16_t code = 0;
  if (!ParseCode(fields.activeCode, code) || !ParseCode(fields.previousCode, code)) return kTextCodeTooLarge;
  if (!IsWellFormedKey(fields.activeKey, fields.activeAes) || !IsWellFormedKey(fields.previousKey, fields.previousAes)) {
    return kTextInvalidKey;
  }
  return 0;
}

bool StoreKeySets(const KeyDialogFields& fields, std::u16string* error) {
  const auto fail = [&](const std::u16string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  const int32_t check = CheckKeyFields(fields);
  if (check != 0) return fail(u_strings[check]);
  uint16_t activeCode = 0;
  uint16_t previousCode = 0;
  // The results need no test: CheckKeyFields has already parsed both texts.
  ParseCode(fields.activeCode, activeCode);
  ParseCode(fields.previousCode, previousCode);
  char active[kSealBuffer];
  char previous[kSealBuffer];
  // Both keys are sealed before anything is written, so a failure here leaves both files alone.
  const bool sealed = Seal(fields.activeKey, active) && Seal(fields.previousKey, previous);
  if (!sealed) {
    OPENSSL_cleanse(active, sizeof active);
    OPENSSL_cleanse(previous, sizeof previous);
    LogKeyProblem("link keys not stored: a key could not be sealed");
    return fail(u"The keys could not be sealed; nothing was stored.");
  }
  // All five values go into one edit, so modes, keys and the previous code are handed over in a
  // single write.
  platform::IniEdit edit;
  edit.Set(u"encryption", u"mode", fields.activeAes ? u"aes" : u"legacy");
  edit.Set(u"encryption", u"key", platform::Utf8ToU16(active));
  edit.Set(u"encryption", u"mode_previous", fields.previousAes ? u"aes" : u"legacy");
  edit.Set(u"encryption", u"key_previous", platform::Utf8ToU16(previous));
  edit.Set(u"encryption", u"security_previous", platform::Utf8ToU16(std::to_string(previousCode)));
  OPENSSL_cleanse(active, sizeof active);
  OPENSSL_cleanse(previous, sizeof previous);

  // The code and the keys live in two files that cannot be written in one step. The old code is
  // kept so that it can be put back if the ini file fails after base.dat was written.
  const uint16_t oldCode = SecurityCodeInUse();
  if (!WriteSecurityCode(activeCode)) {
    LogKeyProblem("link keys not stored: base.dat could not be written");
    return fail(u"base.dat could not be written; nothing was stored.");
  }
  if (!platform::WriteIniEdit(edit, MainIniPath())) {
    const bool restored = WriteSecurityCode(oldCode);
    LogKeyProblem(restored ? "link keys not stored: varnett.ini could not be written; the security code was put back"
                           : "link keys not stored: varnett.ini could not be written and the security code could not "
                             "be put back");
    return fail(restored ? u"varnett.ini could not be written; the key set was left as it was."
                         : u"varnett.ini could not be written and the security code could not be put back: "
                           u"check the key set before the next frame.");
  }
  // Switched only once both files are written, so that a failed store leaves the running mode as
  // it was.
  AesModeFlag = fields.activeAes ? 1 : 0;
  WriteSystemLog(0, 16, u_strings[kTextKeysetChanged]);
  if (IsClientStation != 0) LinkCommand(kLinkSendFile, "varnett.ini");
  return true;
}

// The number may be decimal, hexadecimal or octal, as strtoul reads it with base 0: "0x1F" is 31
// and "010" is 8. Without a valid guard, key broadcasts are neither built nor accepted.
bool ReadKeyBroadcastGuard(uint16_t& guard) {
  const std::string path = platform::JoinPath(platform::ProgramFolder(), kInstallSettingsFile);
  char value[16] = {};
  platform::GetIniString(kEncryptionSection, kKeyBroadcastGuardKey, "", value, sizeof value, path);
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(value, &end, 0);
  // The minus sign needs its own test because strtoul accepts it and wraps: with the 32-bit long
  // of Windows, "-4294967295" would come out as 1.
  if (value[0] == '\0' || end == nullptr || *end != '\0' || parsed > 0xFFFF || value[0] == '-') {
    LogKeyProblem(value[0] == '\0' ? "no key broadcast guard in the installation settings: key broadcasts are off"
                                   : "the key broadcast guard of the installation settings is not a 16-bit number");
    return false;
  }
  guard = static_cast<uint16_t>(parsed);
  return true;
}

bool BuildKeyBroadcast(KeyBroadcast& out) {
  // Clearing first also gives a legacy message its 16 zero bytes behind the 16 key bytes copied
  // below.
  std::memset(&out, 0, sizeof out);
  uint16_t guard = 0;
  if (!ReadKeyBroadcastGuard(guard)) return false;
  LinkKeySet set;
  if (!ReadLinkKeySet(false, set)) return false;
  uint8_t key[kKeyGroups] = {};
  const int groups = ParseKeyText(set.keyText, key, kKeyGroups);
  Cleanse(set.keyText);
  // A stored text with fewer groups than its mode needs is not sent, as the rest of the key array
  // would be zeros.
  if (groups < (set.aes ? kKeyGroups : 16)) {
    OPENSSL_cleanse(key, sizeof key);
    LogKeyProblem("no key broadcast: the stored link key is not a whole key text");
    return false;
  }
  const SYSTEMTIME t = FrameTime();
  const uint16_t code = SecurityCodeInUse();
  out.kind = 14;
  // The guard and the code go low byte first, unlike the security code in the frame itself: 0x1234
  // is sent as 0x34, 0x12. AcceptLinkKeyUpdate reads them in the same order.
  out.guard[0] = static_cast<uint8_t>(guard & 0xFF);
  out.guard[1] = static_cast<uint8_t>(guard >> 8);
  out.minute = ToBcd(t.wMinute);
  out.hour = ToBcd(t.wHour);
  out.day = ToBcd(t.wDay);
  out.month = ToBcd(t.wMonth);
  out.aes = set.aes ? 1 : 0;
  std::memcpy(out.key, key, set.aes ? kKeyGroups : 16);
  OPENSSL_cleanse(key, sizeof key);
  // This is the code in use, to be taken over by the receiver. The frame around the message
  // carries the previous code, as QueueLinkFrame does for kind 14.
  out.code[0] = static_cast<uint8_t>(code & 0xFF);
  out.code[1] = static_cast<uint8_t>(code >> 8);
  out.second = ToBcd(t.wSecond);
  out.year = ToBcd(t.wYear % 100);
  return true;
}

// Returns the sum of the SendRtuData results, for one broadcast or for three when the settings
// repeat all-calls; 0 when no message could be built.
int32_t BroadcastLinkKey() {
  KeyBroadcast message;
  if (!BuildKeyBroadcast(message)) return 0;
  const uint8_t saved = AesModeFlag;
  // Frames are padded according to AesModeFlag, so it follows the message's mode while they are
  // queued. It has to be put back on each way out of the section below.
  AesModeFlag = message.aes;
  const bool three = ActiveSettings != nullptr && ActiveSettings->repeatAllCall != 0;
  int32_t queued = 0;
  for (int i = 0; i < (three ? 3 : 1); ++i) {
    queued += SendRtuData(static_cast<int32_t>(GroupAddressBase), reinterpret_cast<const uint8_t*>(&message),
                          sizeof message, 0, nullptr);
  }
  AesModeFlag = saved;
  OPENSSL_cleanse(&message, sizeof message);
  return queued;
}

// The checks run from cheap to final: length, sender, guard, time. Nothing is stored before all of
// them pass. Only the active set is replaced; the previous key, mode and code in the ini file stay
// as they were.
void AcceptLinkKeyUpdate(const uint8_t* info, uint32_t length, uint32_t source) {
  if (info == nullptr || length < sizeof(KeyBroadcast)) {
    LogKeyProblem("key broadcast dropped: too short");
    return;
  }
  if (!IsKeyPeer(source)) {
    const std::string text = "key broadcast from station " + std::to_string(source) + " dropped: not a key peer";
    LogKeyProblem(text.c_str());
    return;
  }
  KeyBroadcast m;
  std::memcpy(&m, info, sizeof m);
  // Wipes the copied key on each return from here on; the caller's info buffer is not touched.
  struct Wiper {
    KeyBroadcast& m;
    ~Wiper() { OPENSSL_cleanse(&m, sizeof m); }
  } wipe{m};
  uint16_t guard = 0;
  if (!ReadKeyBroadcastGuard(guard)) return;
  if (m.guard[0] != (guard & 0xFF) || m.guard[1] != (guard >> 8)) {
    LogKeyProblem("key broadcast dropped: wrong guard value");
    return;
  }
  // The message's month, day, hour and minute against the clock, the rest of now.
  char utcText[8] = {};
  // Picks the clock for the comparison and with it the width of the window.
  platform::GetIniString("system", "UTC Time", "false", utcText, sizeof utcText, MainIniPath());
  const bool utc = platform::EqualsNoCase(utcText, "true");
  SYSTEMTIME now;
  if (utc) {
    GetSystemTime(&now);
  } else {
    GetLocalTime(&now);
  }
  // Year and seconds come from the own clock, so the message's own are not compared. At 12:01:05 a
  // message stamped 12:00 counts as 12:00:05, a difference of 60 seconds.
  SYSTEMTIME sent = now;
  sent.wMonth = BcdToNumber(m.month);
  sent.wDay = BcdToNumber(m.day);
  sent.wHour = BcdToNumber(m.hour);
  sent.wMinute = BcdToNumber(m.minute);
  const bool valid = sent.wMonth >= 1 && sent.wMonth <= 12 && sent.wDay >= 1 && sent.wDay <= 31 && sent.wHour < 24 &&
                     sent.wMinute < 60;
  const int64_t diff = platform::UnixFromSystemTime(now) - platform::UnixFromSystemTime(sent);
  // An impossible date or time is refused first, whatever difference was computed from it. The
  // sign is dropped because the sender's clock may be ahead; a difference of exactly the window
  // still passes.
  if (!valid || (diff < 0 ? -diff : diff) > (utc ? kUtcWindowSeconds : kLocalWindowSeconds)) {
    LogKeyProblem("key broadcast dropped: its time is outside the window");
    return;
  }
  // Any value other than 1 is taken as legacy, and then only the first 16 key bytes are used.
  const bool aes = m.aes == 1;
  std::string text = FormatKeyText(m.key, aes ? kKeyGroups : 16);
  char sealedKey[kSealBuffer];
  const bool sealed = Seal(text, sealedKey);
  Cleanse(text);
  if (!sealed) {
    OPENSSL_cleanse(sealedKey, sizeof sealedKey);
    ReportKeyNotTaken(source, "the key could not be sealed", "not sealed");
    return;
  }
  platform::IniEdit edit;
  edit.Set(u"encryption", u"mode", aes ? u"aes" : u"legacy");
  edit.Set(u"encryption", u"key", platform::Utf8ToU16(sealedKey));
  OPENSSL_cleanse(sealedKey, sizeof sealedKey);
  const uint16_t code = static_cast<uint16_t>(m.code[0] | (m.code[1] << 8));
  // Same order as in StoreKeySets: the old code is remembered so that a failed ini write can be
  // undone in base.dat, and the mode changes only after both writes.
  const uint16_t oldCode = SecurityCodeInUse();
  if (!WriteSecurityCode(code)) {
    ReportKeyNotTaken(source, "base.dat could not be written", "base.dat not written");
    return;
  }
  if (!platform::WriteIniEdit(edit, MainIniPath())) {
    const bool restored = WriteSecurityCode(oldCode);
    ReportKeyNotTaken(source,
                      restored ? "varnett.ini could not be written; the security code was put back"
                               : "varnett.ini could not be written and the security code could not be put back",
                      "varnett.ini not written");
    return;
  }
  AesModeFlag = aes ? 1 : 0;
  WriteSystemLog(0, 16, u_strings[kTextKeysetChanged]);
  // Posted and not sent, so this thread does not wait for the dialog to handle it.
  if (HWND dialog = SecurityKeyDialogWindow.load(); dialog != nullptr) PostMessage(dialog, kKeyDialogReloadMessage, 0, 0);
}
