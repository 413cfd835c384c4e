// Encipherment of RTU link frames (the bytes between "BEG" and "END").
//
// Two modes, chosen by varnett.ini [encryption] "mode": "legacy", a cyclic XOR
// with the 16-byte key of the key text, and "aes", AES-256 in CBC mode from an
// all-zero IV restarted for every frame (what the RTUs speak), through the
// loadable AES library libznv_aes.so. The key sets are held in memory between
// calls (deciphered once, wiped when replaced); every call first compares the
// settings a set was read from with what the files hold now and reads it again
// when they differ, so a key change takes effect with the next frame. A frame
// that cannot be enciphered (AES mode without the library, no usable key) is
// never sent in the clear: the call fails, its bytes are zeroed and the error
// log says why.
// UI thread only: the AES library keeps its key in process-wide state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// 1 while the link runs in AES mode: set from [encryption] "mode" by the ini
// loader at start-up and by the key management when it changes the mode. The
// frame builder, the receive path and the acknowledgements read it.
extern uint8_t AesModeFlag;

// The [encryption] section of varnett.ini.
inline constexpr const char* kEncryptionSection = "encryption";
inline constexpr const char* kModeKey = "mode";
inline constexpr const char* kKeyKey = "key";
inline constexpr const char* kModePreviousKey = "mode_previous";
inline constexpr const char* kKeyPreviousKey = "key_previous";
inline constexpr const char* kSecurityPreviousKey = "security_previous";

// The installation settings of the program folder, which hold the default
// link key text (32 groups) used while varnett.ini has none.
inline constexpr const char* kInstallSettingsFile = "install.ini";
inline constexpr const char* kDefaultKeyKey = "default_key";

// 1 loads libznv_aes.so ("znv_aes.dll") from the program folder and resolves
// Init, aes_encrypt and aes_decrypt; 0 frees it. Returns 1 on success; 0 when
// the library or one of its exports is missing, which leaves AES mode
// unavailable (logged) and the station running.
int LoadAesLibrary(int load);

// Enciphers length bytes in place with the current key set, or the previous
// one when usePrevious is set; forceLegacy uses the legacy XOR whatever the
// mode. In AES mode the length is rounded up to a multiple of 16 with zero
// bytes, so the buffer must have room for 15 more bytes. Returns the new
// length, or -1 when the frame cannot be enciphered (its bytes are then zero).
int32_t EncryptLinkFrame(uint8_t* buffer, int32_t length, int usePrevious, int forceLegacy);

// Deciphers length bytes in place with the current key set. Returns 1, or 0
// when the frame cannot be deciphered (an AES frame that is not whole blocks,
// no library or no usable key): its bytes are then zero, so it fails its CRC.
int DecryptLinkFrame(uint8_t* buffer, int32_t length);

// One key set of [encryption] as the link uses it.
struct LinkKeySet {
  bool aes = false;     // "mode" ("mode_previous") is "aes" in any case
  std::string keyText;  // deciphered "key" ("key_previous"), or the default key text
};

// Reads the current (or previous) key set. False when there is no key text:
// varnett.ini has none and the installation settings have no well-formed
// default key (logged).
bool ReadLinkKeySet(bool previous, LinkKeySet& set);

// The default key text of the installation settings; false (logged) when it
// is missing or is not 32 groups of decimal byte values.
bool ReadDefaultLinkKey(std::string& keyText);

// "%03u" groups joined by "-", the form of the station's key texts.
std::string FormatKeyText(const uint8_t* bytes, size_t count);

// Whether a mode text selects AES ("aes" in any case).
bool IsAesMode(std::string_view mode);
