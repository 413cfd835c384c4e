// Protection of the secrets varnett.ini holds (link keys, REST and satellite
// passwords, cloud keys), and the small codecs it is built from: key texts,
// the legacy 16-byte XOR and a base64 pair bounded to the 255 characters an
// ini value may have.
//
// A protected value is stored as "v2:" and the base64 of nonce (12 bytes),
// AES-256-GCM cipher text and tag (16 bytes), under a master key of 32 random
// bytes kept in its own file of the data folder ("master.key", mode 0600),
// never in varnett.ini. Values of the older stored form (base64 of the text
// and its NUL XORed with the 16-byte [system] "master" of varnett.ini) are
// still read, and converted by ProtectStoredSecrets, which then drops that
// master. A value in neither form is plain text and reads back as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ini.h"

// The longest plain text a protected value can hold (its stored form must fit
// the 255 characters of an ini value). Dialogs that edit a secret refuse more.
constexpr size_t kMaxSecretLength = 161;

// The master key file in DataFolder.
inline constexpr const char* kMasterKeyFileName = "master.key";

// Parses a key text: groups of decimal digits joined by single "-"
// ("012-255-003"). Stores the low 8 bits of the first maxGroups groups into
// out ("300" gives 44). Returns the number of groups in the text, or -1 when a
// group is empty or holds anything but digits, or the text passes 255
// characters; out is then not to be used.
int ParseKeyText(std::string_view text, uint8_t* out, int maxGroups);

// XORs byte i of the buffer with key byte i mod 16, the key bytes being the
// first 16 groups of the key text; its own inverse. False, buffer unchanged,
// when the key text is malformed or has fewer than 16 groups. The key text
// is not changed.
bool XorWithLegacyKey(uint8_t* buffer, size_t length, const char* keyText);

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks) of length
// input bytes into output, without a terminator. Returns the characters
// written, or 0 (nothing written) when the whole result does not fit in
// outputSize or an argument is out of range.
int32_t Base64Encode(const uint8_t* input, int32_t length, char* output, int32_t outputSize);

// Standard base64 (RFC 4648 alphabet, "=" padding) of the first length bytes
// of the buffer, written with a terminating NUL over the same buffer, which
// must hold at least 256 bytes. Returns the encoded length, or -1 (nothing
// written) when it would pass 255 characters (inputs up to 189 bytes fit) or
// length is negative.
int32_t Base64EncodeInPlace(char* buffer, int32_t length);

// Decodes length characters of base64 text into the start of the same buffer
// (no terminating NUL added). Returns the decoded byte count; 0 (text
// unchanged) when length is not a multiple of 4, is 0 or not positive, or the
// text holds a character outside the alphabet or a misplaced "="; -1 (text
// unchanged) when 3 * length / 4 passes 255.
int32_t Base64Decode(char* text, int32_t length);

// Replaces the NUL-terminated text in buffer (at least 256 bytes) by its
// stored form and returns that form's length. 0 when the text is empty (buffer
// unchanged). When the text cannot be protected (no master key, longer than
// kMaxSecretLength, a failure of the cipher) the result is 0, the buffer is
// emptied so that no caller stores the secret in the clear, and the error log
// says why. Every caller checks the result: 0 for a text that was not empty
// means nothing is to be stored, and the setting keeps its stored value.
int32_t EncipherSecret(char* buffer);

// Replaces a stored value in buffer (NUL-terminated, in and out) by its plain
// text and returns the plain length plus 1. 0, buffer unchanged, when the
// value is empty or in neither stored form (it is plain text then), or when a
// value of the current form cannot be deciphered (logged).
int32_t DecipherSecret(char* buffer);

// The protection pass of a server station's start: makes the master key file
// when there is none, brings every protected setting of varnett.ini into the
// current stored form (plain values and values of the older form alike), and
// removes the older [system] "master" once no value depends on it, in one
// rewrite of the file. A second run changes nothing.
void ProtectStoredSecrets();

// A varnett.ini received from a client station (receivedIni, a file) keeps
// the value of currentIni for every protected setting unless its own value is
// in the current stored form and deciphers under this station's key; a
// [system] "master" in it is removed, in one rewrite of the file. False when
// the file could not be fixed (then it is left as it was).
bool KeepProtectedSettings(const std::string& receivedIni, const std::string& currentIni);

// A varnett.ini received from a peer station (receivedIni, a file), whose
// [system] "master" is the sender's: each protected setting of the older form
// is deciphered with that master and sealed under this station's key, a plain
// one is sealed too; a value of the current form is the sender's key and
// stays only when it deciphers here, else the value of currentIni is kept
// (as is the case for a value that cannot be sealed). The received master is
// removed, in one rewrite of the file. False when the file could not be
// fixed (then it is left as it was).
bool SealReceivedProtectedSettings(const std::string& receivedIni, const std::string& currentIni);
// The same changes added to edit, for a caller that makes more in the same
// rewrite of receivedIni; nothing is written.
void AddReceivedSettingsSealing(const std::string& receivedIni, const std::string& currentIni,
                                platform::IniEdit& edit);

// varnett.ini in DataFolder; "" while DataFolder is not set.
std::string MainIniPath();

// ---- the secrets of the settings record ----
//
// The settings record (base.dat) keeps four passwords in text fields of its
// own width. Each is stored protected under the same master key file, in a
// form that fits its field: a mark byte (1), the 16-byte synthetic IV of
// AES-SIV, then the cipher text of the whole rest of the field (the text, its
// NUL and zero padding), with the field's name as associated data. The form
// is deterministic, so saving an unchanged password stores the same bytes. A
// field that does not start with the mark is a plain value of an older file:
// it is read as it stands and stored protected at the next save. The 16-byte
// legacyLinkKey has no room for a protected form; the save clears it once
// varnett.ini holds a link key, as nothing reads it from then on.

struct BaseRecord;

enum class SettingsSecret { kPagerPassword, kMassNotificationPassword, kSmtpPassword, kSdsPassword };

// The width of the secret's field, and the longest plain text its protected
// form holds (the width less 18: 32 for the SMTP password, 238 for the others).
size_t SettingsSecretWidth(SettingsSecret which);
size_t MaxSettingsSecretLength(SettingsSecret which);

// Stores plain into the secret's field in its protected form (an empty plain
// empties the field). False, the field unchanged and the error log told why,
// when it cannot be protected (no master key file, longer than the field's
// limit, a failure of the cipher): the caller then stores nothing.
bool StoreSettingsSecret(BaseRecord& record, SettingsSecret which, std::string_view plain);

// The plain text of the secret: deciphered when protected, as it stands when
// plain. False with plain empty when a protected value cannot be deciphered
// (no master key file, another installation's key, altered bytes); logged.
bool ReadSettingsSecret(const BaseRecord& record, SettingsSecret which, std::string& plain);

// The save's pass over the copy of the record about to be written: each
// secret still plain is protected (one that cannot be stays as it was, and
// the error log says so), and legacyLinkKey is cleared once varnett.ini holds
// an [encryption] key.
void ProtectSettingsSecrets(BaseRecord& record);
