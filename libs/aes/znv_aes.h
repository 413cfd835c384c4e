// The AES cipher library (libznv_aes.so): AES (FIPS-197) in CBC mode over
// whole 16-byte blocks, enciphered and deciphered in place, for 128-, 192- and
// 256-bit keys. The station loads it by file name and resolves these exports
// by name; nothing links against it.
//
// One key, key size and IV are kept for the whole process. `Init` sets them and
// they stay in force until the next `Init`; every encrypt or decrypt call starts
// again from the stored IV. There are no locks: a caller's `Init` and the call
// that follows must not interleave with another caller's.
#pragma once

#include <cstdint>

extern "C" {

// Stores the key and IV given as texts of decimal byte values separated by "-"
// ("012-255-003-..."). Each of the first 32 key groups (16 IV groups) becomes
// the next byte from byte 0 on, kept as the low 8 bits of its value; a group
// that is no number gives 0; bytes beyond the groups given keep their earlier
// values. Without an IV text the IV becomes all zero. Both texts are split in
// place (each "-" becomes a NUL). Returns 1 when keySizeBits is 128, 192 or 256
// and a key text was given, else 0 with nothing stored.
int Init(char* keyText, int keySizeBits, char* ivText);

// Enciphers (deciphers) length bytes in place with the stored key in CBC mode
// from the stored IV. Returns 1 (also for length 0), or 0 with the buffer
// unchanged when length is negative or not a multiple of 16, the buffer is null
// while length > 0, or no Init has succeeded yet.
int aes_encrypt(unsigned char* buffer, int length);
int aes_decrypt(unsigned char* buffer, int length);

}  // extern "C"
